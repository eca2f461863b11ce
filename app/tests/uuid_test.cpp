// Version-4 UUIDs and their text form.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "uuid.hpp"

namespace tarnwick {
namespace {

TEST(Uuid, EveryDrawIsAVersionFourUuidInItsTextForm) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  // 200 draws must each match the version-4 text form, and the set size of 200 shows that no draw
  // repeated.
  for (int i = 0; i < 200; ++i) {
    const std::string text = uuid_to_hyphenated(new_uuid_v4());
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, TextFormWritesEveryByteInOrder) {
  Uuid bytes{};
  // Byte i is i*17, so the bytes run 0x00, 0x11 up to 0xff, and the expected text puts hyphens
  // after the 4th, 6th, 8th and 10th bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(uuid_to_hyphenated(bytes), "00112233-4455-6677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace tarnwick
