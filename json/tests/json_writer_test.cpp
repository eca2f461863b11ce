/*
 * Checks the JSON writers on values read by parse_json_value: the pretty layout, byte-ordered
 * keys, string escapes and the text chosen for each number. The strict pretty writer refuses what
 * JSON cannot hold, while the compact and string writers replace it. Most cases go through pretty,
 * which reads and then writes. Values nested past the reader's limit are covered, and
 * reformat_json_pretty must give the same text or the same error as reading then writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <tarnwick/json.hpp>

namespace tarnwick::json {
namespace {

// Records a failure and returns an empty string when either reading or writing fails, so the
// caller's comparison also shows the bad case.
std::string pretty(std::string_view source) {
  auto value = parse_json_value(source);
  EXPECT_TRUE(value) << value.error();
  if (!value) return {};
  auto text = write_json_pretty(*value);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

TEST(JsonWriter, PrettyLayout) {
  // Keys are re-sorted, each entry gets its own line indented two spaces per level with ": " after
  // the key, and empty containers stay as [] and {}.
  EXPECT_EQ(pretty(R"({"b": 1, "a": []})"), "{\n  \"a\": [],\n  \"b\": 1\n}");
  EXPECT_EQ(pretty(R"({"x": {"y": [1, {"z": {}}, [true, null]]}})"),
            "{\n"
            "  \"x\": {\n"
            "    \"y\": [\n"
            "      1,\n"
            "      {\n"
            "        \"z\": {}\n"
            "      },\n"
            "      [\n"
            "        true,\n"
            "        null\n"
            "      ]\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(pretty("[]"), "[]");
  EXPECT_EQ(pretty("{}"), "{}");
  EXPECT_EQ(pretty(" \"top\" "), "\"top\"");
  EXPECT_EQ(pretty("false"), "false");
}

TEST(JsonWriter, KeysInByteOrder) {
  EXPECT_EQ(pretty(R"({"b":0,"a":0,"B":0,"10":0,"9":0,"é":0,"_":0})"),
            "{\n  \"10\": 0,\n  \"9\": 0,\n  \"B\": 0,\n  \"_\": 0,\n  \"a\": 0,\n  \"b\": 0,\n  \"é\": 0\n}");
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(pretty(R"("q\" b\\ s\/ \b\f\n\r\t \u0001\u001f\u007f é \ud83d\ude00 <&>")"),
            "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x98\x80 <&>\"");
}

TEST(JsonWriter, NumberForms) {
  struct Case {
    std::string_view source;
    std::string_view written;
  };
  // Integers read as integers print bare, while doubles always show a fraction or an exponent, so
  // 100 stays 100 but 1e2 becomes 100.0. In these cases plain notation holds from 0.00001 to below
  // 1e16. Outside that range the exponent is lowercase with no plus sign or leading zeros. Digits
  // are the fewest that read back to the same double, so 1234567890123456.7 prints as its nearest
  // double, 1234567890123456.8.
  const Case cases[] = {
      {"0", "0"},
      {"-0", "-0.0"},
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"1.5", "1.5"},
      {"100", "100"},
      {"100.0", "100.0"},
      {"1e2", "100.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"12.34", "12.34"},
      {"0.00001", "0.00001"},
      {"0.000012", "0.000012"},
      {"1e-6", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"-2.5E+20", "-2.5e20"},
      {"123456789012345678", "123456789012345678"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"0.1", "0.1"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"12345678901234567.0", "1.2345678901234568e16"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"5e-324", "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty(c.source), c.written) << c.source;
}

TEST(JsonWriter, AppendDoubleMatchesPrettyForm) {
  std::string out;
  append_json_double(out, 1e16);
  out += ' ';
  append_json_double(out, -0.0);
  out += ' ';
  append_json_double(out, 0.5);
  EXPECT_EQ(out, "1e16 -0.0 0.5");
}

TEST(JsonWriter, CompactHasNoWhiteSpace) {
  auto value = parse_json_value(R"({"b": [1, 2.0, {"c": "d e"}], "a": {}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"({"a":{},"b":[1,2.0,{"c":"d e"}]})");
}

TEST(JsonWriter, RoundTripIsStable) {
  const std::string_view source = R"({"k": [1.25, -3, "x\u0000y", {"": null}], "z": 1e300})";
  const std::string first = pretty(source);
  EXPECT_EQ(pretty(first), first);
  auto value = parse_json_value(source);
  ASSERT_TRUE(value);
  auto reread = parse_json_value(write_json_compact(*value));
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *value);
}

TEST(JsonWriter, StrictPrettyRefusesWhatJsonCannotHold) {
  // NaN, an infinity inside an array, a string with a stray byte and a key made of a lone UTF-8
  // lead byte each make write_json_pretty return an error instead of text.
  EXPECT_FALSE(write_json_pretty(Value(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(write_json_pretty(Value::array({1.0, std::numeric_limits<double>::infinity()})));
  EXPECT_FALSE(write_json_pretty(Value("bad \xFF byte")));
  Value object = Value::object();
  object["\xC3"] = 1;
  EXPECT_FALSE(write_json_pretty(object));
}

TEST(JsonWriter, LossyWritersStayValidJson) {
  Value value = {{"n", std::numeric_limits<double>::quiet_NaN()}, {"s", "a\xFF" "b"}};
  const std::string text = write_json_compact(value);
  // The compact writer writes NaN as null and the stray 0xFF as U+FFFD (EF BF BD), so its output
  // still reads back.
  EXPECT_EQ(text, "{\"n\":null,\"s\":\"a\xEF\xBF\xBD" "b\"}");
  EXPECT_TRUE(parse_json_value(text));
  // One U+FFFD per maximal ill-formed subpart: a cut-off three-byte sequence is one.
  std::string cut;
  append_json_string(cut, "\xE2\x82z\xF0\x9F\x98");
  EXPECT_EQ(cut, "\"\uFFFDz\uFFFD\"");

  std::string out;
  append_json_string(out, "tab\there \"q\"");
  EXPECT_EQ(out, R"("tab\there \"q\"")");
}

TEST(JsonWriter, DeepValueBuiltInMemoryDoesNotOverflow) {
  // Values built by callers are not bound by the reader's depth limit.
  auto nest = [](int depth) {
    Value root = Value::array();
    Value* cursor = &root;
    for (int i = 0; i < depth; ++i) {
      cursor->push_back(Value::array());
      cursor = &(*cursor)[0];
    }
    return root;
  };
  // The chain holds depth + 1 arrays, each written as "[]" with no spacing, so 100'000 levels give
  // 2 * 100'001 bytes.
  EXPECT_EQ(write_json_compact(nest(100'000)).size(), 2u * 100'001);
  // Pretty indentation grows with depth, so keep this one modest.
  auto text = write_json_pretty(nest(1'000));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("[\n  [\n    [\n"));
  EXPECT_TRUE(text->ends_with("\n  ]\n]"));
}


TEST(JsonReformat, SameTextAsReadingThenWriting) {
  const std::string_view documents[] = {
      "", "   ", "0", "-0", "1e16", "\"\\u00e9\\n\"", "[]", "{}", "[[], {}, [[]]]",
      R"({"b": 1, "a": [], "c": {}})",
      R"({"k": 1, "K": 2, "k": 3, "é": {"z": [true, false, null], "a": 1.50}, "10": -5, "9": 1e2})",
      R"({"dup": {"x": 1}, "dup": {"y": 2}, "": "empty key", "esc\"aped": "\u0000\u001f\ud83d\ude00"})",
      R"([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 1e-400])",
      R"({"a": 1,})", R"({"a" 1})", "[1 2]", "{\"a\":}", "\"\\x\"", "[1e400]", "\"\xC3\"", "nul",
      R"({"z": 1, "y": 2, "x": 3, "y": 4, "z": 5})",
  };
  for (std::string_view text : documents) {
    // The direct reformatter must match reading then writing, both on success and in the error
    // text. This covers empty input, trailing commas, out-of-range numbers and duplicate keys
    // where the later value wins.
    auto fast = reformat_json_pretty(text);
    auto value = parse_json_value(text);
    ASSERT_EQ(fast.has_value(), value.has_value()) << text;
    if (!value) {
      EXPECT_EQ(fast.error(), value.error()) << text;
      continue;
    }
    EXPECT_EQ(*fast, *write_json_pretty(*value)) << text;
  }
  // Objects past the small-object sort, with repeated keys scattered through them.
  std::string wide = "{";
  for (int i = 0; i < 300; ++i) {
    // 7919 % 101 is 41, which shares no factor with 101, so the keys step through all 101
    // residues. Across 300 entries each key repeats two or three times, and the object read back
    // has 101 keys.
    wide += (i ? ", \"" : "\"") + std::to_string((i * 7919) % 101) + "\": [" + std::to_string(i) + ", {\"z\": 1, \"a\": 2}]";
  }
  wide += "}";
  auto wide_fast = reformat_json_pretty(wide);
  ASSERT_TRUE(wide_fast) << wide_fast.error();
  EXPECT_EQ(*wide_fast, *write_json_pretty(*parse_json_value(wide)));
  EXPECT_EQ(parse_json_value(*wide_fast)->size(), 101u);

  // 127 arrays plus the object make 128 levels, one past the limit, so both paths must fail the
  // same way. With 126 arrays the object sits at level 127 and is written.
  const std::string deep = std::string(127, '[') + "{\"b\": 1, \"a\": 2}" + std::string(127, ']');
  EXPECT_EQ(reformat_json_pretty(deep).error(), parse_json_value(deep).error());
  const std::string deep_ok = std::string(126, '[') + "{\"b\": 1, \"a\": 2}" + std::string(126, ']');
  EXPECT_EQ(*reformat_json_pretty(deep_ok), *write_json_pretty(*parse_json_value(deep_ok)));
}

}  // namespace
}  // namespace tarnwick::json
