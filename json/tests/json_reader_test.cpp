/*
 * Checks parse_json_value on JSON text: the value kinds it builds, how numbers choose unsigned,
 * signed or floating storage, key order and duplicates, and the exact error text with its line and
 * column. Bad texts go through error_of, which also fails the test when a text is accepted. The
 * last tests pin the nesting limit: 127 levels pass, and the 128th is refused at the bracket that
 * opens it, even in far deeper input.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <tarnwick/json.hpp>

namespace tarnwick::json {
namespace {

// Returns the reader's message. An accepted text records a failure and yields an empty string, so
// the caller's comparison fails too and error() is never read from a value.
std::string error_of(std::string_view text) {
  auto r = parse_json_value(text);
  EXPECT_FALSE(r.has_value()) << "accepted: " << text;
  return r ? std::string() : r.error();
}

TEST(JsonReader, ReadsEveryKindOfValue) {
  auto r = parse_json_value(R"( {"s": "a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00", "t": true, "f": false,
                                 "n": null, "u": 18446744073709551615, "i": -9223372036854775808,
                                 "d": 1.5e3, "a": [1, [], {}]} )");
  ASSERT_TRUE(r) << r.error();
  const Value& v = *r;
  EXPECT_EQ(v["s"], "a\"b\\c/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v["t"], true);
  EXPECT_EQ(v["f"], false);
  EXPECT_TRUE(v["n"].is_null());
  EXPECT_TRUE(v["u"].is_number_unsigned());
  EXPECT_EQ(v["u"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(v["i"].is_number_integer() && !v["i"].is_number_unsigned());
  EXPECT_EQ(v["i"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v["d"].is_number_float());
  EXPECT_EQ(v["d"].get<double>(), 1500.0);
  EXPECT_EQ(v["a"].dump(), "[1,[],{}]");
}

TEST(JsonReader, NumberKinds) {
  struct Case {
    std::string_view text;
    Value::value_t type;
    double value;
  };
  // Integer texts without a minus sign take the unsigned kind and those below zero the signed
  // kind, until they leave the 64-bit ranges: 2^64 and INT64_MIN - 1 become doubles. Underflow
  // such as 1e-400 reads as a zero of the same sign, not as an error.
  const Case cases[] = {
      {"0", Value::value_t::number_unsigned, 0},
      {"-1", Value::value_t::number_integer, -1},
      // "-0" is not below zero and stays a double, so its sign survives.
      {"-0", Value::value_t::number_float, -0.0},
      {"1.0", Value::value_t::number_float, 1.0},
      {"1E2", Value::value_t::number_float, 100.0},
      {"18446744073709551616", Value::value_t::number_float, 18446744073709551616.0},
      {"-9223372036854775809", Value::value_t::number_float, -9223372036854775809.0},
      {"1e-400", Value::value_t::number_float, 0.0},
      {"-1e-400", Value::value_t::number_float, -0.0},
  };
  for (const auto& c : cases) {
    auto r = parse_json_value(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->type(), c.type) << c.text;
    EXPECT_EQ(r->get<double>(), c.value) << c.text;
    // -0.0 compares equal to 0.0, so the sign of a zero result needs its own check.
    if (c.value == 0) {
      EXPECT_EQ(std::signbit(r->get<double>()), std::signbit(c.value)) << c.text;
    }
  }
}

TEST(JsonReader, LaterDuplicateKeyWinsAndKeysSortByBytes) {
  auto r = parse_json_value(R"({"b": 1, "a": 2, "b": 3, "B": 4, "\u00e9": 5, "10": 6, "9": 7})");
  ASSERT_TRUE(r) << r.error();
  // Keys sort by raw bytes. "10" precedes "9" because '1' is below '9', "B" (0x42) precedes "a",
  // and é, whose first byte is C3, comes last. The second "b" replaced the first, which leaves 3.
  EXPECT_EQ(r->dump(), "{\"10\":6,\"9\":7,\"B\":4,\"a\":2,\"b\":3,\"\xC3\xA9\":5}");
}

TEST(JsonReader, ErrorsNameTheMessageAndPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,\n 2:3}", "key must be a string at line 2 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n x", "trailing characters at line 3 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e400]", "number out of range at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"[1] // comment", "trailing characters at line 1 column 5"},
      {"\x0C" "1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
}

TEST(JsonReader, ToleratesLeadingByteOrderMark) {
  auto r = parse_json_value("\xEF\xBB\xBF{\"a\": 1}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["a"], 1);
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, DepthLimitAllows127AndRefuses128) {
  EXPECT_TRUE(parse_json_value(nested_arrays(127)));
  EXPECT_EQ(error_of(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  // Each "{\"k\":" is five bytes, so the 128th opening brace sits at 127 * 5 + 1 = 636.
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, HugeNestingFailsCleanly) {
  // Would overflow the stack of a recursive reader.
  EXPECT_EQ(error_of(nested_arrays(100'000)), "recursion limit exceeded at line 1 column 128");
  std::string mixed;
  for (int i = 0; i < 100'000; ++i) mixed += i % 2 ? "{\"a\":" : "[";
  EXPECT_TRUE(error_of(mixed).starts_with("recursion limit exceeded"));
}

}  // namespace
}  // namespace tarnwick::json
