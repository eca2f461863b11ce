/*
 * Tests write_yaml_text, mostly through rewrite, which parses a source, writes the tree back and
 * fails the test if either step errors. Written text is block style: comments, anchors and flow
 * brackets disappear, while empty collections stay {} and [] and an empty value becomes null.
 * Scalars are quoted when a plain form would read as another type. Rewritten text must parse back
 * to an equal tree, and hand-built trees, including deep ones, are written while invalid UTF-8 is
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "glyphite/yaml.hpp"

namespace glyphite::yaml {
namespace {

// Either failure returns an empty string, which also makes the caller's comparison fail.
std::string rewrite(std::string_view source) {
  auto value = parse_yaml_value(source);
  EXPECT_TRUE(value) << value.error();
  if (!value) return {};
  auto text = write_yaml_text(*value);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

TEST(YamlWriter, BlockStyleDocument) {
  // Sequence items start at their key's own indentation ("- 1" under "list:"), and only mappings
  // indent by two spaces.
  EXPECT_EQ(rewrite("# settings\nname: demo   # trailing comment\nlist: [1, two, {k: v}]\nnested: {a: {b: c}}\n"
                    "empty_map: {}\nempty_list: []\nnothing:\n"),
            "name: demo\n"
            "list:\n"
            "- 1\n"
            "- two\n"
            "- k: v\n"
            "nested:\n"
            "  a:\n"
            "    b: c\n"
            "empty_map: {}\n"
            "empty_list: []\n"
            "nothing: null\n");
}

TEST(YamlWriter, AliasesAndAnchorsAreWrittenOut) {
  // Neither the anchor nor the alias survives: copy is written out in full.
  EXPECT_EQ(rewrite("base: &b\n  x: 1\ncopy: *b\n"), "base:\n  x: 1\ncopy:\n  x: 1\n");
}

TEST(YamlWriter, ScalarsKeepTheirMeaning) {
  struct Case {
    std::string_view source;
    std::string_view written;
  };
  // Strings that would read as a number, boolean, null or ~ are single-quoted, as are text
  // starting with an indicator, containing ": " or leading spaces. Numbers are normalised (1e3 as
  // 1000.0, 0x1F as 31). A tab needs double quotes and an escape, é is written raw, and text
  // ending in a newline becomes a "|" block.
  const Case cases[] = {
      {"'123'", "'123'\n"},
      {"123", "123\n"},
      {"\"true\"", "'true'\n"},
      {"true", "true\n"},
      {"'null'", "'null'\n"},
      {"'~'", "'~'\n"},
      {"''", "''\n"},
      {"'yes'", "'yes'\n"},
      {"yes", "'yes'\n"},  // a string in our schema, quoted so older readers agree
      {"'1.5'", "'1.5'\n"},
      {"1.5", "1.5\n"},
      {"1e3", "1000.0\n"},
      {"1.0", "1.0\n"},
      {"0x1F", "31\n"},
      {"-.inf", "-.inf\n"},
      {".nan", ".nan\n"},
      {"plain text", "plain text\n"},
      {"'a: b'", "'a: b'\n"},
      {"'- x'", "'- x'\n"},
      {"'#x'", "'#x'\n"},
      {"'  padded'", "'  padded'\n"},
      {"\"tab\\there\"", "\"tab\\there\"\n"},
      {"\"caf\\u00e9\"", "café\n"},
      {"\"two\\nlines\\n\"", "|\n  two\n  lines\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.source), c.written) << c.source;
}

TEST(YamlWriter, RewrittenTextReadsBackToTheSameTree) {
  // The source mixes strings that look like other types, -0.0, a complex key and a key containing
  // ": ", each of which must survive the round trip.
  const std::string source =
      "root:\n"
      "  strings: ['123', 'true', '', ' x', 'a\"b', \"it's\", \"line\\nbreak\", 'null', '0x10', '1e3']\n"
      "  numbers: [0, -1, 18446744073709551615, 2.5, -0.0, 1e300]\n"
      "  ? [complex, key]\n"
      "  : {nested: [[], {}]}\n"
      "  \"key with: colon\": 1\n"
      "  long: " + std::string(300, 'w') + "\n";
  auto original = parse_yaml_value(source);
  ASSERT_TRUE(original) << original.error();
  auto text = write_yaml_text(*original);
  ASSERT_TRUE(text) << text.error();
  auto reread = parse_yaml_value(*text);
  ASSERT_TRUE(reread) << reread.error() << "\n" << *text;
  EXPECT_EQ(*reread, *original) << *text;
  EXPECT_NE(text->find("\n  long: " + std::string(300, 'w') + "\n"), std::string::npos) << "long line folded";
}

TEST(YamlWriter, HandBuiltTreesAndFailures) {
  // The string key n is written quoted, the integer key 7 bare.
  Node tree{Mapping{{Node{std::string("n")}, Node{std::numeric_limits<double>::infinity()}},
                    {Node{std::int64_t{7}}, Node{Sequence{Node{}, Node{false}}}}}};
  auto text = write_yaml_text(tree);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "'n': .inf\n7:\n- null\n- false\n");

  auto bad = write_yaml_text(Node{std::string("bad \xFF byte")});
  EXPECT_FALSE(bad);

  // Deep trees built in memory are written without recursion.
  Node deep{Sequence{}};
  // cursor always moves to the newest innermost sequence, so only that one grows and no pointer
  // into a reallocated vector is used.
  Node* cursor = &deep;
  for (int i = 0; i < 10'000; ++i) {
    std::get<Sequence>(cursor->data).push_back(Node{Sequence{}});
    cursor = &std::get<Sequence>(cursor->data).back();
  }
  EXPECT_TRUE(write_yaml_text(deep));
}

}  // namespace
}  // namespace glyphite::yaml
