/*
 * Tests that JSON and YAML text renders as a highlighted HTML block. Each block is checked against
 * a fixed wrapper, and the text inside is reduced by visible_text to what a reader sees before it
 * is compared with the expected re-written form. Invalid input is checked by its error message.
 * The theme argument is also checked to leave the output unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "glyphite/render.hpp"

#include "visible_text.hpp"

namespace glyphite {
namespace {

// shown() cuts these off by length; the JSON opening is 56 bytes and kClose is 19, so a 90-byte
// block leaves bytes 56 to 70 for visible_text.
constexpr std::string_view kJsonOpen = "<div class=\"highlight\"><pre><code class=\"language-json\">";
constexpr std::string_view kYamlOpen = "<div class=\"highlight\"><pre><code class=\"language-yaml\">";
constexpr std::string_view kClose = "</code></pre></div>";

// What the reader sees: tags removed, the highlighter's entities decoded.
using test_support::visible_text;

// The block's shown text, after checking the wrapper.
std::string shown(const std::expected<std::string, std::string>& block, std::string_view open) {
  // On an error result, the failure is recorded and an empty string is returned, so the wrapper
  // checks never dereference a missing value.
  EXPECT_TRUE(block) << block.error();
  if (!block) return {};
  EXPECT_TRUE(block->starts_with(open)) << *block;
  EXPECT_TRUE(block->ends_with(kClose)) << *block;
  return visible_text(std::string_view(*block).substr(open.size(), block->size() - open.size() - kClose.size()));
}

std::string json_shown(std::string_view text) { return shown(json_to_html_with_theme(text, "light"), kJsonOpen); }
std::string yaml_shown(std::string_view text) { return shown(yaml_to_html_with_theme(text, "light"), kYamlOpen); }

TEST(JsonRender, PrettyPrintedSortedAndHighlighted) {
  // Keys come out sorted, "a" before "b", with a two-space indent and a final newline.
  EXPECT_EQ(json_shown(R"({"b": 1, "a": []})"), "{\n  \"a\": [],\n  \"b\": 1\n}\n");
  // With the duplicate "k" the later value is kept; 2.50 prints as 2.5, and the escaped <&'> reads
  // back unchanged after decoding.
  EXPECT_EQ(json_shown(R"({"k": 1, "k": {"z": "<&'>", "y": 2.50}})"),
            "{\n  \"k\": {\n    \"y\": 2.5,\n    \"z\": \"<&'>\"\n  }\n}\n");
  for (std::string_view scalar : {"42", "\"text\"", "true", "false", "null", "-0"}) {
    const std::string text = json_shown(scalar);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << scalar;
    EXPECT_TRUE(text.ends_with("\n")) << scalar;
  }
  // Compared raw, with no decoding, to pin the exact span classes; an empty theme name still
  // renders.
  EXPECT_EQ(*json_to_html_with_theme("true", ""),
            std::string(kJsonOpen) + "<span class=\"source json\"><span class=\"constant language json\">true</span>\n"
                                     "</span>" + std::string(kClose));
}

TEST(JsonRender, ThemeIsNotRead) {
  const std::string_view doc = R"({"x": [1, "two", {"three": null}]})";
  const auto light = json_to_html_with_theme(doc, "light");
  ASSERT_TRUE(light);
  for (std::string_view theme : {"dark", "drac", "", "no such theme"}) EXPECT_EQ(json_to_html_with_theme(doc, theme), light);
}

TEST(JsonRender, Errors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The reported column of 128 shows the nesting limit stops parsing long before the 100000
  // brackets end.
  const std::string deep(100'000, '[');
  const Case cases[] = {
      {"", "Invalid JSON: EOF while parsing a value at line 1 column 0"},
      {"{\"a\": 1,}", "Invalid JSON: trailing comma at line 1 column 9"},
      {"{'a': 1}", "Invalid JSON: key must be a string at line 1 column 2"},
      {"[1] [2]", "Invalid JSON: trailing characters at line 1 column 5"},
      {deep, "Invalid JSON: recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto r = json_to_html_with_theme(c.text, "light");
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(YamlRender, WrittenOutAgainAndHighlighted) {
  // Comments and the blank line are dropped, key order is kept as written, "123" comes back
  // single-quoted, and the alias is written out in full.
  EXPECT_EQ(yaml_shown("# heading comment\nzeta: 1   # note\n\nalpha:\n    - 'true'\n    - \"123\"\n    - 123\n"
                       "anchor: &a {k: v}\nalias: *a\n"),
            "zeta: 1\nalpha:\n- 'true'\n- '123'\n- 123\nanchor:\n  k: v\nalias:\n  k: v\n");
  EXPECT_EQ(yaml_shown("just text"), "just text\n");
  // CRLF line ends become LF.
  EXPECT_EQ(yaml_shown("key: \"<b>&amp;</b>\"\r\nother: x\r\n"), "key: <b>&amp;</b>\nother: x\n");
  EXPECT_EQ(yaml_to_html_with_theme("a: [1, 2]", "dark"), yaml_to_html_with_theme("a: [1, 2]", "light"));
}

TEST(YamlRender, Errors) {
  // Each level from b to k lists ten aliases of the level before it, so k would expand to 10^11
  // scalars.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'k'; ++level) {
    const char prev = static_cast<char>(level - 1);
    laughs += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", *" : "*") + prev;
    laughs += "]\n";
  }
  struct Case {
    std::string text;
    std::string_view starts_with;
  };
  const Case cases[] = {
      {"a: 1\n---\nb: 2\n", "Invalid YAML: deserializing from YAML containing more than one document is not supported"},
      {"a: 1\na: 2\n", "Invalid YAML: duplicate entry with key \"a\" at line 2 column 1"},
      {"a: [1, 2\n", "Invalid YAML: did not find expected ',' or ']' at line 2 column 1"},
      {std::string(100'000, '['), "Invalid YAML: recursion limit exceeded at line 1 column 128"},
      {laughs, "Invalid YAML: aliases expand to more than"},
  };
  for (const auto& c : cases) {
    auto r = yaml_to_html_with_theme(c.text, "light");
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    // Only a prefix is matched, since the limit number follows it.
    EXPECT_TRUE(r.error().starts_with(c.starts_with)) << r.error();
  }
}

TEST(YamlRender, EmptyDocumentShowsNull) {
  // An empty document renders as the single scalar null.
  EXPECT_EQ(yaml_shown(""), "null\n");
}

}  // namespace
}  // namespace glyphite
