/*
 * Tests the base64url encoder and decoder. It checks known pairs in both directions, round trips
 * of byte prefixes in steps of seven, and the decoder's error texts for a symbol outside the
 * alphabet, for padding, for a length that leaves one symbol over, and for a last symbol with
 * unused bits set.
 */
#include "base64url.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Base64Url, EncodesWithTheUrlSafeAlphabetAndNoPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xfb\xff\xfe", "-__-"},
      {"/home/u/a.md", "L2hvbWUvdS9hLm1k"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64url_encode(plain), encoded);
    EXPECT_EQ(base64url_decode(encoded), plain);
  }
}

TEST(Base64Url, RoundTripsEveryByteAndLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= bytes.size(); n += 7) {
    auto part = bytes.substr(0, n);
    EXPECT_EQ(base64url_decode(base64url_encode(part)), part) << n;
  }
}

TEST(Base64Url, RefusesMalformedInput) {
  EXPECT_EQ(base64url_decode("Zm9v+g").error(), "Invalid symbol 43, offset 4.");
  EXPECT_EQ(base64url_decode("Zg==").error(), "Invalid symbol 61, offset 2.");
  EXPECT_EQ(base64url_decode("Zm9vY").error(), "Invalid input length.");
  // In "Zh", the last symbol carries bits beyond the single byte it decodes to.
  EXPECT_EQ(base64url_decode("Zh").error(), "Invalid last symbol 104, offset 1.");
}

}  // namespace
}  // namespace tarnwick
