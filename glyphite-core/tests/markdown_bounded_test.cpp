// Inputs on which older parser releases spend time or memory far beyond their size. Their
// speed is measured in bench/markdown_bench.cpp; here only what bounds them is checked: the
// fragment comes out whole and no text of the document is lost.
#include <glyphite/markdown.hpp>

#include <gtest/gtest.h>

#include <cmark-gfm.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using glyphite::markdown_to_html;

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string_view::npos; i = text.find(what, i + what.size())) ++n;
  return n;
}

// The element content of a fragment: tags dropped, line ends kept.
std::string text_of(std::string_view html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) text.push_back(c);
  }
  return text;
}

void expect_balanced(const std::string& html, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  EXPECT_EQ(count(html, open), count(html, close)) << name;
}

TEST(MarkdownBounded, BuiltAgainstTheReleaseWithoutQuadraticPaths) {
  EXPECT_STREQ(cmark_version_string(), "0.29.0.gfm.13");
}

TEST(MarkdownBounded, WideTableWithShortRows) {
  // 1000 columns and 3000 one-cell rows: padding every row to the full width would make
  // three million cells out of 20 KB.
  std::string header = "|";
  std::string delimiter = "|";
  for (int i = 0; i < 1000; ++i) {
    header += "c|";
    delimiter += "-|";
  }
  std::string document = header + "\n" + delimiter + "\n";
  for (int i = 0; i < 3000; ++i) document += "r" + std::to_string(i) + "\n";

  const std::string html = markdown_to_html(document);
  EXPECT_EQ(count(html, "<table>"), 1u);
  EXPECT_EQ(count(html, "</table>\n"), 1u);
  for (std::string_view element : {"tr", "thead", "tbody", "th", "td", "p"}) expect_balanced(html, element);
  EXPECT_EQ(count(html, "<th>c</th>"), 1000u);
  EXPECT_LT(count(html, "<td>"), 1'000'000u);
  EXPECT_TRUE(html.ends_with("\n"));
  // Every row's text is there once and in order: in a cell while the table goes on, as text
  // after it.
  std::vector<std::string> words;
  std::istringstream text(text_of(html));
  for (std::string word; text >> word;) words.push_back(word);
  ASSERT_EQ(words.size(), 4000u);
  for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(words[i], "c");
  for (std::size_t i = 0; i < 3000; ++i) EXPECT_EQ(words[1000 + i], "r" + std::to_string(i));
}

TEST(MarkdownBounded, RunsOfOpenBracketsAndEmptyLinks) {
  std::string document;
  for (int i = 0; i < 40000; ++i) document += "![[]()";
  const std::string html = markdown_to_html(document);
  ASSERT_TRUE(html.starts_with("<p>") && html.ends_with("</p>\n"));
  EXPECT_EQ(count(html, "<a href=\"#\"></a>"), 40000u);
  std::string expected_text;
  for (int i = 0; i < 40000; ++i) expected_text += "![";
  EXPECT_EQ(text_of(html), expected_text + "\n");
}

TEST(MarkdownBounded, LongRunOfLinksAndEmphasis) {
  std::string document;
  for (int i = 0; i < 30000; ++i) document += "[e](f) *b* ";
  const std::string html = markdown_to_html(document);
  ASSERT_TRUE(html.starts_with("<p>") && html.ends_with("</p>\n"));
  EXPECT_EQ(count(html, "<a href=\"#\">e</a>"), 30000u);
  EXPECT_EQ(count(html, "<em>b</em>"), 30000u);
  expect_balanced(html, "p");
}

}  // namespace
