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
  }
}

}  // namespace
