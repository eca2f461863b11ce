// Lines that make real grammars tokenize captures inside captures without end: each rule below
// captures the rest of its line and tokenizes it with patterns that reach the same rule again,
// so every repetition of the unit is one level deeper. Such a line must come out whole, without
// exhausting the call stack, and at a cost that grows with its length, not its square.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "glyphite/highlight.hpp"
#include "glyphite/markdown.hpp"
#include "highlight/tokenizer.hpp"

#include "visible_text.hpp"

namespace {

using namespace glyphite;

const Grammar& grammar(std::string_view token) {
  const Grammar* found = find_grammar_for_token(load_syntax_set(), token);
  if (!found) throw std::runtime_error("no grammar for " + std::string(token));
  return *found;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t i = text.find(what); i != std::string_view::npos; i = text.find(what, i + what.size())) ++n;
  return n;
}

using test_support::visible_text;

struct Nesting {
  const char* token;
  const char* lead;    // written once before the repeated unit
  const char* unit;    // each repetition nests one capture deeper
  const char* scope;   // a class that the line still has
  std::size_t bytes;   // long enough to nest far past the limit
};

// Found by running every grammar of the set over lines of repeated openers and keeping those
// whose captures nested deeper than real code does.
const Nesting kNestings[] = {
    // A here-string's word is tokenized as a command line, which may start with <<< again.
    {"sh", "", "<", "keyword operator herestring shell", 15000},
    // The rest of a here-document's first line, tokenized as statements that may open another.
    {"sh", "", "<<A ", "keyword operator heredoc shell", 15000},
    {"sh", "", "<<'A' ", "keyword operator heredoc shell", 15000},
    {"sh", "", "<<-A ", "keyword operator heredoc shell", 15000},
    {"pl", "", "<<A ", "string unquoted heredoc interpolated perl", 15000},
    {"pl", "", "<<'A' ", "string unquoted heredoc raw perl", 15000},
    {"rb", "", "<<A ", "string definition begin ruby", 15000},
    {"rb", "", "<<-A ", "string definition begin ruby", 15000},
    // A scope-resolution chain: all but its last name again. Longer chains run into the pattern's
    // own backtracking limit, which leaves the line plain before any nesting.
    {"cpp", "", "a::", "entity name scope-resolution cpp", 1500},
    {"cpp", "", "std::", "entity name scope-resolution cpp", 1500},
    // Shell inside a Markdown fence.
    {"md", "```sh\n", "<", "keyword operator herestring shell", 15000},
};

std::string repeated(const Nesting& c, std::size_t bytes) {
  std::string code = c.lead;
  while (code.size() < bytes) code += c.unit;
  return code;
}

HighlightedBlock highlight(const Nesting& c, const std::string& code) {
  return highlight_block_with_allowance(grammar(c.token), load_syntax_set(), c.token, code,
                                        HighlightBudget::kDocumentWork);
}

TEST(NestedCaptures, EndlessNestingKeepsTheTextAndGrowsLinearly) {
  for (const auto& c : kNestings) {
    SCOPED_TRACE(std::string(c.token) + " " + c.unit);
    const std::string code = repeated(c, c.bytes);
    const std::string twice = repeated(c, 2 * c.bytes);
    const HighlightedBlock small = highlight(c, code);
    const HighlightedBlock large = highlight(c, twice);

    const std::string opening = "<div class=\"highlight\"><pre><code class=\"language-" + std::string(c.token) + "\">";
    ASSERT_EQ(large.html.substr(0, opening.size()), opening);
    EXPECT_EQ(visible_text(small.html), code + "\n");
    EXPECT_EQ(visible_text(large.html), twice + "\n");
    EXPECT_EQ(count(large.html, "<span"), count(large.html, "</span>"));
    EXPECT_NE(large.html.find("<span class=\"" + std::string(c.scope) + "\">"), std::string::npos)
        << large.html.substr(0, 600);
    // Twice the text, about twice the work; tokenizing every level again would make it four times.
    EXPECT_LT(large.work, small.work * 5 / 2) << small.work << " then " << large.work;
    // Each byte is read again at most once for each level of nesting allowed, far below what the
    // line's allowance would let it spend before cutting it off.
    EXPECT_LT(large.work, 2 * highlight::kMaxCaptureDepth * twice.size()) << large.work;
  }
}

TEST(NestedCaptures, MarkdownFenceOfHereStringOpenersRendersWhole) {
  const std::string markdown = "```sh\n" + std::string(30000, '<') + "\n```\n";
  const std::string html = markdown_to_html(markdown);
  const std::string opening = "<div class=\"highlight\"><pre><code class=\"language-sh\">";
  ASSERT_EQ(html.substr(0, opening.size()), opening);
  EXPECT_EQ(count(html, "&lt;"), 30000u);
  EXPECT_EQ(visible_text(html), std::string(30000, '<') + "\n");
  EXPECT_EQ(count(html, "<span"), count(html, "</span>"));
  EXPECT_NE(html.find("<span class=\"keyword operator herestring shell\">&lt;&lt;&lt;</span>"), std::string::npos);
}

TEST(NestedCaptures, RealNestingIsNotCut) {
  // Emphasis and links nested twenty deep in one paragraph are each still recognised.
  std::string line;
  for (int i = 0; i < 20; ++i) line += "[**";
  line += "x";
  for (int i = 0; i < 20; ++i) line += "**](u)";
  const std::string html = highlight_block(grammar("md"), load_syntax_set(), "md", line);
  EXPECT_EQ(visible_text(html), line + "\n");
  EXPECT_EQ(count(html, "<span class=\"meta link inline markdown\">"), 20u) << html;
}

}  // namespace
