#include <tarnwick/utf8.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using tarnwick::describe_utf8_fault;
using tarnwick::find_utf8_fault;
using tarnwick::utf8_lossy;

struct RepairCase {
  std::string input;
  std::string repaired;
  std::string fault;  // describe_utf8_fault of the first fault, empty when valid
};

// One U+FFFD per maximal ill-formed subpart, as browsers decode: the longest start of a
// well-formed sequence is one fault, a byte that can start none is one on its own.
TEST(Utf8, RepairAndFaultPerMaximalSubpart) {
  const RepairCase cases[] = {
      {"", "", ""},
      {"plain \u00E9\u4E2D\U0001F600", "plain \u00E9\u4E2D\U0001F600", ""},
      {"\xE2\x82", "\uFFFD", "incomplete utf-8 byte sequence from index 0"},
      {"\xE2\x82z", "\uFFFDz", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"a\xF0\x9F\x98", "a\uFFFD", "incomplete utf-8 byte sequence from index 1"},
      {"\xF0\x9F\x98" "b", "\uFFFD" "b", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xFF\xFE", "\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\x80\x80", "\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\xAF", "\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong lead
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5", "\uFFFD", "invalid utf-8 sequence of 1 bytes from index 0"},  // no lead at the end
      {"ok\xC3(x", "ok\uFFFD(x", "invalid utf-8 sequence of 1 bytes from index 2"},
      {std::string("a\0b", 3), std::string("a\0b", 3), ""},  // NUL is valid UTF-8
  };
  for (const RepairCase& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.repaired) << c.input;
    const auto fault = find_utf8_fault(c.input);
    EXPECT_EQ(fault ? describe_utf8_fault(*fault) : "", c.fault) << c.input;
    EXPECT_EQ(tarnwick::is_valid_utf8(c.input), c.fault.empty()) << c.input;
    std::string storage;
    EXPECT_EQ(tarnwick::utf8_repaired(c.input, storage), c.repaired) << c.input;
  }
}

// The checks read eight bytes at a time where they can: faults and sequences at every offset
// around those words, in long texts, must be found as in short ones.
TEST(Utf8, FaultsAtEveryOffsetOfALongText) {
  const std::string faults[] = {"\xFF", "\xE2\x82", "\xED\xA0\x80", std::string("\0", 1)};
  for (std::size_t at = 0; at < 40; ++at) {
    for (const std::string& bad : faults) {
      std::string text(at, 'a');
      text += bad;
      text += std::string(40, 'b');
      const bool nul = bad == std::string("\0", 1);
      EXPECT_EQ(tarnwick::is_valid_utf8(text), nul) << at;
      const auto fault = find_utf8_fault(text);
      EXPECT_EQ(fault ? fault->valid_up_to : text.size(), nul ? text.size() : at);
      std::string storage;
      const std::string_view nul_kept = tarnwick::utf8_repaired(text, storage);
      EXPECT_EQ(nul_kept, nul ? text : utf8_lossy(text));
      std::string expected = std::string(at, 'a') + (bad == "\xED\xA0\x80" ? "\uFFFD\uFFFD\uFFFD" : "\uFFFD") +
                             std::string(40, 'b');
      EXPECT_EQ(tarnwick::utf8_repaired(text, storage, tarnwick::Utf8Nul::replace), expected) << at;
    }
    // A valid four-byte sequence across a word boundary is no fault.
    const std::string text = std::string(at, 'a') + "\U0001F600" + std::string(20, 'b');
    EXPECT_TRUE(tarnwick::is_valid_utf8(text)) << at;
  }
}

// Valid text is handed back as it is, never copied; only faulty text is repaired into storage.
TEST(Utf8, RepairCopiesOnlyFaultyText) {
  const std::string valid = std::string(1000, 'x') + "\u00E9";
  std::string storage = "untouched";
  EXPECT_EQ(tarnwick::utf8_repaired(valid, storage).data(), valid.data());
  EXPECT_EQ(storage, "untouched");
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(tarnwick::utf8_repaired(with_nul, storage).data(), with_nul.data());
  EXPECT_EQ(tarnwick::utf8_repaired(with_nul, storage, tarnwick::Utf8Nul::replace), "a\uFFFDb");
  EXPECT_EQ(tarnwick::utf8_repaired("x\xC3", storage).data(), storage.data());
}

}  // namespace
