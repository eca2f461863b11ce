// Invalid UTF-8 is repaired alike wherever it enters the rendering: one U+FFFD per maximal
// ill-formed subpart, in a paragraph, in a plain code block and in highlighted code.
#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct RepairCase {
  std::string bytes;
  std::size_t replacements;
};

TEST(TextRepair, OneReplacementPerMaximalSubpartEverywhere) {
  const RepairCase cases[] = {
      {"\xE2\x82", 1},          // a three-byte sequence cut after two bytes
      {"\xF0\x9F\x98", 1},      // a four-byte sequence cut after three
      {"\xC3", 1},
      {"\xFF\xFE", 2},          // bytes that start nothing, one each
      {"\xC0\xAF", 2},          // an overlong lead starts nothing
      {"\xED\xA0\x80", 3},      // a surrogate is not Unicode
      {"\xE2\x82\xE2\x82", 2},  // two cut sequences in a row
  };
  const glyphite::SyntaxSet& set = glyphite::load_syntax_set();
  const glyphite::Grammar* json = glyphite::find_grammar_for_token(set, "json");
  ASSERT_NE(json, nullptr);
  const std::string fffd = "\uFFFD";
  for (const RepairCase& c : cases) {
    const std::string text = "x" + c.bytes + "y";
    EXPECT_EQ(count(glyphite::markdown_to_html(text), fffd), c.replacements) << "paragraph: " << text;
    EXPECT_EQ(count(glyphite::markdown_to_html("```\n" + text + "\n```\n"), fffd), c.replacements) << "plain code";
    const std::string highlighted = glyphite::highlight_block(*json, set, "json", "\"" + text + "\"\n");
    EXPECT_EQ(count(highlighted, fffd), c.replacements) << "highlighted: " << highlighted;
    EXPECT_EQ(count(glyphite::markdown_to_html("```json\n\"" + text + "\"\n```\n"), fffd), c.replacements)
        << "highlighted fence";
  }
}

}  // namespace
