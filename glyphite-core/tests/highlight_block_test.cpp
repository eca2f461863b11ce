// The highlight block: exact HTML for JSON and YAML, line splitting, escaping, span nesting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "glyphite/highlight.hpp"

#include "visible_text.hpp"

namespace {

using namespace glyphite;

const Grammar& grammar(std::string_view token) {
  const Grammar* found = find_grammar_for_token(load_syntax_set(), token);
  if (!found) throw std::runtime_error("no grammar for " + std::string(token));
  return *found;
}

std::string block(std::string_view token, std::string_view code) {
  return highlight_block(grammar(token), load_syntax_set(), token, code);
}

using test_support::visible_text;

TEST(HighlightBlock, JsonExactHtml) {
  EXPECT_EQ(block("json", "{\"a\": [1, null],\r\n \"b\": \"x'y\"}"),
            "<div class=\"highlight\"><pre><code class=\"language-json\">"
            "<span class=\"source json\"><span class=\"meta structure dictionary json\">"
            "<span class=\"punctuation definition dictionary begin json\">{</span>"
            "<span class=\"string json\"><span class=\"support type property-name json\">"
            "<span class=\"punctuation support type property-name begin json\">&quot;</span>a"
            "<span class=\"punctuation support type property-name end json\">&quot;</span></span></span>"
            "<span class=\"meta structure dictionary value json\">"
            "<span class=\"punctuation separator dictionary key-value json\">:</span> "
            "<span class=\"meta structure array json\"><span class=\"punctuation definition array begin json\">[</span>"
            "<span class=\"constant numeric json\">1</span><span class=\"punctuation separator array json\">,</span> "
            "<span class=\"constant language json\">null</span>"
            "<span class=\"punctuation definition array end json\">]</span></span>"
            "<span class=\"punctuation separator dictionary pair json\">,</span></span>\n"
            " <span class=\"string json\"><span class=\"support type property-name json\">"
            "<span class=\"punctuation support type property-name begin json\">&quot;</span>b"
            "<span class=\"punctuation support type property-name end json\">&quot;</span></span></span>"
            "<span class=\"meta structure dictionary value json\">"
            "<span class=\"punctuation separator dictionary key-value json\">:</span> "
            "<span class=\"string quoted double json\"><span class=\"punctuation definition string begin json\">&quot;</span>"
            "x&#39;y<span class=\"punctuation definition string end json\">&quot;</span></span></span>"
            "<span class=\"punctuation definition dictionary end json\">}</span></span>\n"
            "</span></code></pre></div>");
}

TEST(HighlightBlock, YamlExactHtml) {
  // The comment's span stays open over its newline and is closed with the rest at the end.
  EXPECT_EQ(block("yaml", "items:\n  - 1.5\n# done"),
            "<div class=\"highlight\"><pre><code class=\"language-yaml\"><span class=\"source yaml\">"
            "<span class=\"string unquoted plain out yaml\"><span class=\"entity name tag yaml\">i</span>"
            "<span class=\"entity name tag yaml\">tems</span></span>"
            "<span class=\"punctuation separator key-value mapping yaml\">:</span>\n"
            "  <span class=\"punctuation definition block sequence item yaml\">-</span> "
            "<span class=\"constant numeric float yaml\">1.5</span>\n"
            "<span class=\"comment line number-sign yaml\"><span class=\"punctuation definition comment yaml\">#</span>"
            " done\n</span></span></code></pre></div>");
}

TEST(HighlightBlock, LineSplitting) {
  struct Case {
    const char* code;
    const char* text;  // what the block shows
  };
  const Case cases[] = {
      {"", ""},
      {"\n", "\n"},
      {"a", "a\n"},
      {"a\n", "a\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\n\n\nb", "a\n\n\nb\n"},
      {"a\r\r\n", "a\r\n"},  // only one carriage return belongs to the line end
  };
  for (const auto& c : cases) {
    std::string html = block("txt", c.code);
    EXPECT_EQ(visible_text(html), c.text) << c.code;
  }
  EXPECT_EQ(block("json", ""), "<div class=\"highlight\"><pre><code class=\"language-json\"></code></pre></div>");
}

TEST(HighlightBlock, LanguageWrittenUnchanged) {
  std::string html = highlight_block(grammar("json"), load_syntax_set(), "Plain Text", "x");
  EXPECT_TRUE(html.starts_with("<div class=\"highlight\"><pre><code class=\"language-Plain Text\">")) << html;
}

TEST(HighlightBlock, EscapesAndKeepsEveryCharacter) {
  const std::string code = "if (a < b && c > \"d\" || 'e') { return \"&amp;\"; } // <script>\n";
  for (const char* token : {"c", "js", "python", "html", "txt", "sh", "md"}) {
    std::string html = block(token, code);
    EXPECT_EQ(visible_text(html), code) << token;
    std::string body = html.substr(html.find("\">") + 2);
    EXPECT_EQ(body.find("<script>"), std::string::npos) << token;
    EXPECT_EQ(body.find('\''), std::string::npos) << token;
  }
}

TEST(HighlightBlock, SpansBalanceAndNoEmptySpans) {
  const std::string code = "def f(x):\n    \"\"\"doc\n    string\"\"\"\n    return x + 1\n";
  std::string html = block("py", code);
  std::size_t opens = 0, closes = 0;
  for (std::size_t i = html.find("<span"); i != std::string::npos; i = html.find("<span", i + 1)) ++opens;
  for (std::size_t i = html.find("</span>"); i != std::string::npos; i = html.find("</span>", i + 1)) ++closes;
  EXPECT_EQ(opens, closes);
  EXPECT_EQ(html.find("\"></span>"), std::string::npos) << html;
  // The docstring's span is opened on one line and closed on a later one.
  std::size_t doc = html.find("doc\n");
  ASSERT_NE(doc, std::string::npos);
  EXPECT_EQ(html.substr(doc, 20).find("</span>"), std::string::npos);
}

TEST(HighlightBlock, InvalidUtf8IsReplacedNotDropped) {
  std::string html = block("json", "\"a\xff\"\n");
  EXPECT_EQ(visible_text(html), "\"a\xEF\xBF\xBD\"\n");
}

TEST(HighlightBlock, OverLongLineEndsAsPlainText) {
  // A string that never closes on a 1 MB line: the highlighted start, the rest plain, no hang.
  std::string code = "{\"k\": \"" + std::string(1 << 20, 'x') + "\n}";
  std::string html = block("json", code);
  EXPECT_EQ(visible_text(html), code + "\n");
}

TEST(HighlightBlock, PathologicalPatternDoesNotHang) {
  // Nested quantifiers over a long run without a match make backtracking engines explode.
  std::string line = std::string(40000, 'a') + "!";
  std::string html = block("md", line);
  EXPECT_EQ(visible_text(html), line + "\n");
  // Limits count work, not time: the same text gives the same HTML every time.
  EXPECT_EQ(block("md", line), html);
}

std::size_t count(std::string_view html, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t i = html.find(what); i != std::string_view::npos; i = html.find(what, i + 1)) ++n;
  return n;
}

TEST(HighlightBlock, LongMinifiedLineIsHighlightedWhole) {
  // 100 KB on one line: the statements at its end get their scopes like those at its start.
  std::string line;
  std::size_t statements = 0;
  for (; line.size() < 100000; ++statements) line += "var v" + std::to_string(statements) + "=f(\"s\",[1,2]);";
  line += "var last='end';";
  std::string html = block("js", line);
  EXPECT_EQ(visible_text(html), line + "\n");
  std::size_t tail = html.rfind("var");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_NE(html.find("string quoted single js", tail), std::string::npos) << html.substr(tail);
  EXPECT_EQ(count(html, "<span class=\"storage type js\">var</span>"), statements + 1);
}

TEST(HighlightBlock, DeepNestingEndsPlainWithAllText) {
  // A rule stack that only grows: past the depth limit the rest is plain, so the work per line
  // and the number of spans stay bounded.
  std::string code;
  for (int i = 0; i < 100000; ++i) code += "[\n";
  std::string html = block("json", code);
  EXPECT_EQ(visible_text(html), code);
  EXPECT_EQ(count(html, "<span"), count(html, "</span>"));
  EXPECT_LT(count(html, "<span"), 10000u);
  EXPECT_NE(html.find("punctuation definition array begin json"), std::string::npos);
}

TEST(HighlightBlock, DocumentBudgetIsSharedAndBoundsWork) {
  const std::string code = "let a = 1;\nlet b = \"two\";\n";
  const std::string full = block("js", code);
  HighlightBudget ample;
  EXPECT_EQ(highlight_block(grammar("js"), load_syntax_set(), "js", code, &ample), full);
  EXPECT_FALSE(ample.exhausted());

  // A budget that runs out within the first block: its text is all there, and a block given
  // the spent budget is only its root scope.
  HighlightBudget small(50);
  std::string first = highlight_block(grammar("js"), load_syntax_set(), "js", code, &small);
  EXPECT_EQ(visible_text(first), code);
  EXPECT_NE(first, full);
  EXPECT_TRUE(small.exhausted());
  EXPECT_EQ(highlight_block(grammar("js"), load_syntax_set(), "js", code, &small),
            "<div class=\"highlight\"><pre><code class=\"language-js\"><span class=\"source js\">"
            "let a = 1;\nlet b = &quot;two&quot;;\n</span></code></pre></div>");
}

TEST(HighlightBlock, GeneratorKeepsStateAcrossLines) {
  auto generator = new_class_span_highlighter(grammar("c"), load_syntax_set());
  ASSERT_TRUE(highlight_line(generator, "/* open\n"));
  ASSERT_TRUE(highlight_line(generator, "still comment */ int\n"));
  EXPECT_FALSE(highlight_line(generator, "no newline"));
  std::string html = finish_highlighted_html(generator);
  EXPECT_EQ(visible_text(html), "/* open\nstill comment */ int\n");
  std::size_t comment = html.find("comment block c");
  std::size_t close = html.find("</span>", html.find("*/"));
  EXPECT_LT(comment, html.find("still"));
  EXPECT_GT(close, html.find("still"));
}

TEST(HighlightBlock, ThreadsCompileAndShareOneSet) {
  // A fresh set, so the threads race for the first compilation of the grammar.
  const SyntaxSet set = load_default_syntaxes();
  const Grammar* rust = find_grammar_for_token(set, "rs");
  ASSERT_NE(rust, nullptr);
  const std::string code = "fn main() {\n    let s = \"x\"; // done\n}\n";
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) results[i] = highlight_block(*rust, set, "rs", code);
    });
  }
  for (auto& t : threads) t.join();
  const std::string expected = block("rs", code);
  EXPECT_NE(expected.find("keyword"), std::string::npos);
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
