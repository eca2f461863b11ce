// The TextMate engine on small made-up grammars, one feature each. The expected scopes are
// those the reference engine gives for the same grammar (except where it fails as a whole).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphite/highlight.hpp"
#include "highlight/class_span_writer.hpp"
#include "highlight/grammar_internal.hpp"
#include "highlight/tokenizer.hpp"
#include "made_up_grammars.hpp"
#include "visible_text.hpp"

namespace {

using namespace glyphite;

using test_support::MadeUpSet;

TEST(Engine, PatternOnigurumaRejectsIsDisabledAlone) {
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "(", "name": "broken"}, {"match": "a+", "name": "good"}]})json"});
  EXPECT_EQ(set.highlight({"xaab"}), "<span class=\"source t\">x<span class=\"good\">aa</span>b\n</span>");
}

TEST(Engine, BackReferenceInEndAndContentName) {
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [{"begin": "<<(\\w+)", "end": "^\\1$",
      "name": "string.heredoc", "contentName": "body",
      "beginCaptures": {"1": {"name": "tag"}}, "endCaptures": {"0": {"name": "tag"}}}]})json"});
  EXPECT_EQ(set.highlight({"x <<EOT y", "EOTX", "EOT", "z"}),
            "<span class=\"source t\">x <span class=\"string heredoc\">&lt;&lt;<span class=\"tag\">EOT</span>"
            "<span class=\"body\"> y\nEOTX\n</span><span class=\"tag\">EOT</span></span>\nz\n</span>");
}

TEST(Engine, RulesThatMatchEmptyDoNotLoop) {
  // A zero-width match that does not advance ends the line's scanning; a begin rule that ends
  // where it began without advancing stays open instead of looping.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "(?=x)", "name": "nothing"}, {"begin": "(?=y)", "end": "(?=y)", "name": "stuck"},
      {"match": "z", "name": "zed"}]})json"});
  EXPECT_EQ(set.highlight({"axyz", "yz", "z"}),
            "<span class=\"source t\">axyz\n<span class=\"stuck\">yz\nz\n</span></span>");
}

TEST(Engine, BeginWhileContinuesWhileItMatches) {
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [{"begin": "^>", "while": "^>",
      "name": "quote", "contentName": "inner", "patterns": [{"match": "\\*\\w+\\*", "name": "em"}]}]})json"});
  EXPECT_EQ(set.highlight({"> a *b*", "> c", "d"}),
            "<span class=\"source t\"><span class=\"quote\">&gt;<span class=\"inner\"> a <span class=\"em\">*b*</span>"
            "\n&gt; c\n</span></span>d\n</span>");
}

TEST(Engine, IncludesOfOtherGrammarsAndMissingRules) {
  // Includes of a scope outside the set and of an unknown rule resolve to nothing; the loop
  // through $base back into the first grammar is cut rather than followed forever.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [{"include": "source.nowhere"},
                     {"include": "#missing"}, {"include": "source.other#num"}, {"include": "source.other"}]})json",
                 R"json({"scopeName": "source.other", "patterns": [{"match": "[a-z]+", "name": "word"},
                     {"include": "$base"}], "repository": {"num": {"match": "\\d+", "name": "number"}}})json"});
  EXPECT_EQ(set.highlight({"ab 12"}),
            "<span class=\"source t\"><span class=\"word\">ab</span> <span class=\"number\">12</span>\n</span>");
}

TEST(Engine, ApplyEndPatternLast) {
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"begin": "\\[", "end": "\\]", "name": "box", "applyEndPatternLast": 1,
       "patterns": [{"match": "\\]\\]", "name": "double"}]},
      {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"match": "\\)\\)", "name": "double"}]}]})json"});
  EXPECT_EQ(set.highlight({"[a]]]", "(a))"}),
            "<span class=\"source t\"><span class=\"box\">[a<span class=\"double\">]]</span>]</span>\n"
            "<span class=\"paren\">(a)</span>)\n</span>");
}

TEST(Engine, CapturesWithPatternsAndNamesFromCaptures) {
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [{"match": "(\\w+)=(\"[^\"]*\")",
      "name": "pair.${1:/upcase}", "captures": {"1": {"name": "key"},
      "2": {"name": "value", "patterns": [{"match": "\\\\.|%", "name": "escape"}]}}}]})json"});
  EXPECT_EQ(set.highlight({R"(k="a\b%")"}),
            "<span class=\"source t\"><span class=\"pair K\"><span class=\"key\">k</span>="
            "<span class=\"value\">&quot;a<span class=\"escape\">\\b</span><span class=\"escape\">%</span>"
            "&quot;</span></span>\n</span>");
}

TEST(Engine, AnchorsGAndA) {
  // \G holds only where the previous match ended; \A only at the start of the first line.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"begin": "#", "end": "$", "name": "directive",
       "patterns": [{"match": "\\G\\w+", "name": "keyword"}, {"match": "\\w+", "name": "word"}]},
      {"match": "\\A\\w+", "name": "first"}]})json"});
  EXPECT_EQ(set.highlight({"ab #if x", "cd #def y"}),
            "<span class=\"source t\"><span class=\"first\">ab</span> <span class=\"directive\">#"
            "<span class=\"keyword\">if</span> <span class=\"word\">x</span></span>\n"
            "cd <span class=\"directive\">#<span class=\"keyword\">def</span> <span class=\"word\">y</span></span>\n"
            "</span>");
}

TEST(Engine, InjectionsIntoMatchingScopes) {
  MadeUpSet set({R"json({"scopeName": "source.t",
      "patterns": [{"begin": "\"", "end": "\"", "name": "string"}, {"match": "TODO", "name": "plain-todo"}],
      "injections": {"L:string - comment": {"patterns": [{"match": "TODO", "name": "todo"}]}}})json"});
  EXPECT_EQ(set.highlight({"TODO \"a TODO\""}),
            "<span class=\"source t\"><span class=\"plain-todo\">TODO</span> <span class=\"string\">&quot;a "
            "<span class=\"todo\">TODO</span>&quot;</span>\n</span>");
}

TEST(Engine, PatternsSearchedAloneAndInTheSetTakeTheLeftmostThenTheEarliest) {
  // On short lines a pattern that starts with a literal is searched on its own and its result
  // kept, the others together in a set by position: their merge must find what one set would.
  const char* alone_first = R"json({"scopeName": "source.t", "patterns": [
      {"match": "\\bfoo", "name": "alone"}, {"match": "\\w*o\\b", "name": "set"},
      {"match": "\\w*ar", "name": "bar"}]})json";
  const char* set_first = R"json({"scopeName": "source.t", "patterns": [
      {"match": "\\w*o\\b", "name": "set"}, {"match": "\\bfoo", "name": "alone"},
      {"match": "\\w*ar", "name": "bar"}]})json";
  // Both match at the same start: the earlier pattern wins, whichever way it is searched.
  EXPECT_EQ(MadeUpSet({alone_first}).highlight({"x foo"}),
            "<span class=\"source t\">x <span class=\"alone\">foo</span>\n</span>");
  EXPECT_EQ(MadeUpSet({set_first}).highlight({"x foo"}),
            "<span class=\"source t\">x <span class=\"set\">foo</span>\n</span>");
  // Kept results of both kinds serve later positions, and are searched again once passed.
  EXPECT_EQ(MadeUpSet({alone_first}).highlight({"foox bar foox", "bar"}),
            "<span class=\"source t\"><span class=\"alone\">foo</span>x <span class=\"bar\">bar</span> "
            "<span class=\"alone\">foo</span>x\n<span class=\"bar\">bar</span>\n</span>");
}

TEST(Engine, CatastrophicBacktrackingIsCutAndTextKept) {
  // Nested quantifiers against a run that fails at its end take exponential time unbounded.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "(a+)+$", "name": "slow"}, {"match": "b", "name": "bee"}]})json"});
  const std::string line = std::string(40, 'a') + "b";
  std::vector<std::string> lines(40, line);
  std::string expected = "<span class=\"source t\">";
  for (std::size_t i = 0; i < lines.size(); ++i) expected += line + "\n";
  expected += "</span>";
  EXPECT_EQ(set.highlight(lines), expected);
}

TEST(Engine, SearchingPatternByPatternFindsWhatTheSetFinds) {
  // Each kind of pattern that the per-pattern results treat apart: one whose required text lies
  // far from where its match starts (a ranged search misses it), one listed twice, a look-behind,
  // a look-ahead to the line's end, \G, and an end pattern with a back-reference.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "[ab]+c", "name": "abc"}, {"include": "#again"}, {"match": "(?<=x)y", "name": "after-x"},
      {"match": "=(?!.*=>)", "name": "assign"},
      {"begin": "<(\\w+)>", "end": "</\\1>", "name": "tag",
       "patterns": [{"match": "\\G\\d+", "name": "lead"}, {"include": "#again"}, {"match": "\\d", "name": "digit"}]}],
      "repository": {"again": {"match": "[ab]+c", "name": "abc"}}})json"});
  std::string line = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac xy=1 y <t>12ab3c</t> <u>4</u> x=>y ";
  std::string long_line;
  while (long_line.size() < 2000) long_line += line;
  const std::vector<std::string> lines = {line, long_line, "<t>9" + long_line, long_line + "</t>", "abababab"};
  const std::string by_set = set.tokenized(lines, 1 << 20);
  const std::string by_pattern = set.tokenized(lines, 0);
  EXPECT_EQ(by_pattern, by_set);
  // And what both find is right: every run of a and b before a c, and the \G number of a tag.
  std::size_t abc = 0;
  for (std::size_t at = by_pattern.find("<span class=\"abc\">aaaa"); at != std::string::npos;
       at = by_pattern.find("<span class=\"abc\">aaaa", at + 1)) {
    ++abc;
  }
  EXPECT_EQ(abc, 1 + 2 * (long_line.size() / line.size()) + long_line.size() / line.size());
  EXPECT_NE(by_pattern.find("<span class=\"lead\">12</span>"), std::string::npos);
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Engine, LongLinesFindTheMatchesOfTheWholeLine) {
  // A long line is searched in windows on a cut text: matches that straddle a window's edge or
  // its cut, that run to the line's end, or that end at the end of a stretch, are those of the
  // whole line.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "\"[^\"]*\"", "name": "str"}, {"match": "//.*$", "name": "comment"},
      {"match": "\\bend$", "name": "last"}, {"match": "[a-z]\\w*\\.", "name": "dotted"}]})json"});
  struct Case {
    const char* what;
    std::string line;
    std::string span;        // the text of one span expected
    std::size_t count;       // how many times
  };
  const std::string str = "\"" + std::string(900, 'q') + "\"";
  const std::string words = repeat("end ", 3000);
  const std::string comment = "// " + repeat("and more ", 2000);
  const std::string ident = std::string(700, 'a') + ".";
  const std::vector<Case> cases = {
      {"strings longer than a window", repeat(str + " ", 30), str, 30},
      {"a comment to the end of a long line", "x " + comment, comment, 1},
      {"an end anchor only at the line's end", words + "end", "end", 1},
      {"a dotted name after a long run", repeat(ident + " ", 40), ident, 40},
  };
  for (const auto& c : cases) {
    const std::string html = set.highlight({c.line});
    EXPECT_EQ(test_support::visible_text(html), c.line + "\n") << c.what;
    std::size_t found = 0;
    std::string needle = "\">";
    for (char ch : c.span) needle += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    needle += "</span>";
    for (std::size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++found;
    EXPECT_EQ(found, c.count) << c.what;
  }
}

TEST(Engine, CapturesNestedPastTheDepthLimitArePlainForTheRestOfTheLine) {
  // A capture tokenized with the grammar itself: each parenthesis pair is matched inside the
  // capture of the pair around it, one level deeper each time.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [{"match": "\\((.*)\\)", "name": "paren",
      "captures": {"1": {"patterns": [{"include": "$self"}]}}}, {"match": "y", "name": "why"}]})json"});
  // The pair found in the deepest capture allowed still gets its scope; its own capture is cut.
  const std::size_t matched = glyphite::highlight::kMaxCaptureDepth + 1;
  const std::string next_line = "<span class=\"paren\">(<span class=\"why\">y</span>)</span>\n";
  for (std::size_t depth : {std::size_t{3}, matched - 1, matched, matched + 5, std::size_t{20000}}) {
    SCOPED_TRACE(depth);
    const std::size_t pairs = std::min(depth, matched);
    const std::size_t left = depth - pairs;
    const std::string inner = depth < matched ? "<span class=\"why\">y</span>"
                                              : std::string(left, '(') + "y" + std::string(left, ')');
    EXPECT_EQ(set.highlight({std::string(depth, '(') + "y" + std::string(depth, ')'), "(y)"}),
              "<span class=\"source t\">" + repeat("<span class=\"paren\">(", pairs) + inner +
                  repeat(")</span>", pairs) + "\n" + next_line + "</span>");
  }
}

TEST(Engine, CaptureOfTheWholeMatchTokenizedWithItsOwnRuleStops) {
  // The capture is the whole match, so the rule matches it again and again without it getting
  // any shorter: it stops at the depth limit and the rest of the line is plain.
  MadeUpSet set({R"json({"scopeName": "source.t", "patterns": [
      {"match": "a+", "name": "run", "captures": {"0": {"patterns": [{"include": "$self"}]}}},
      {"match": "b", "name": "bee"}]})json"});
  const std::size_t levels = glyphite::highlight::kMaxCaptureDepth + 1;
  EXPECT_EQ(set.highlight({"aaa b", "b"}), "<span class=\"source t\">" + repeat("<span class=\"run\">", levels) + "aaa" +
                                                repeat("</span>", levels) + " b\n<span class=\"bee\">b</span>\n</span>");
}
TEST(Engine, BlockOfManyCostlyShortLinesEndsPlainAtItsOwnAllowance) {
  // Every line searches hundreds of patterns that never match, well within its own allowance,
  // but the lines add up: past the block's allowance the rest is plain in the open rule's
  // scope, with all its text, the same every time, whatever the document has left.
  std::string patterns = R"({"match": "\\b[a-z]+\\b", "name": "word"})";
  for (int k = 1; k <= 600; ++k) patterns += R"(, {"match": "[0-9]{)" + std::to_string(k) + R"(}", "name": "num"})";
  MadeUpSet set({R"({"scopeName": "source.t", "patterns": [{"begin": "^<<", "end": "^>>", "name": "open",
      "patterns": [)" + patterns + "]}]}"});
  const std::string line = "alpha beta gamma delta epsilon zeta eta\n";
  std::string code = "<<\n";
  for (int i = 0; i < 1000; ++i) code += line;
  const HighlightedBlock block =
      highlight_block_with_allowance(set.grammar(), set.set(), "t", code, HighlightBudget::kDocumentWork);
  EXPECT_EQ(test_support::visible_text(block.html), code);
  const std::string word = "<span class=\"word\">alpha</span>";
  const std::size_t first_line = block.html.find('\n') + 1;
  EXPECT_EQ(block.html.compare(first_line, word.size(), word), 0) << block.html.substr(first_line, 200);
  const std::string last_line = "\n" + line + "</span></span></code></pre></div>";
  ASSERT_GE(block.html.size(), last_line.size());
  EXPECT_EQ(block.html.substr(block.html.size() - last_line.size()), last_line);
  EXPECT_LE(block.work, HighlightBudget::block_allowance(code.size()) + 200'000 + 256 * line.size());
  EXPECT_EQ(highlight_block_with_allowance(set.grammar(), set.set(), "t", code, HighlightBudget::kDocumentWork).html,
            block.html);
}

}  // namespace
