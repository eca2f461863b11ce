// The texts a pattern's every match must hold, which let the scanner skip patterns a line
// cannot match. A wrong text here loses a match silently, so besides the reader's cases the
// packed grammars' own patterns are checked against real lines: none may match a line that
// holds none of its texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "glyphite/highlight.hpp"
#include "highlight/grammar_internal.hpp"
#include "highlight/required_literals.hpp"
#include "highlight/scanner.hpp"

namespace {

using glyphite::highlight::required_literals;
namespace fs = std::filesystem;

struct Case {
  const char* pattern;
  std::vector<std::string> expected;  // sorted; empty when nothing can be required
};

TEST(RequiredLiterals, ReadsWhatEveryMatchHolds) {
  const Case cases[] = {
      {"foo", {"foo"}},
      {"foo|bar", {"bar", "foo"}},
      {"(?:class|struct)\\s+(\\w+)", {"class", "struct"}},
      // A repeat that allows zero times drops its character; one that repeats ends the run.
      {"ab*c", {"a"}},
      {"ab+c", {"ab"}},
      {"colou?r", {"colo"}},
      {"a{0,3}bc", {"bc"}},
      {"a{,3}bc", {"bc"}},
      {"\\s+{0,1}(\\()", {"("}},
      {"x{y", {"x{y"}},
      {"\\bif\\b", {"if"}},
      {"\\.", {"."}},
      {"\\{[^}]*\\}", {"{"}},
      // Look-aheads hold after the start; look-behinds and negations require nothing.
      {"(?=.*=>)", {"=>"}},
      {"(?!foo)bar", {"bar"}},
      {"(?<=foo)bar", {"bar"}},
      {"(?<!foo)", {}},
      {"(?<name>abc)", {"abc"}},
      {"(?#a note)abc", {"abc"}},
      {"(foo)?bar", {"bar"}},
      {"(foo)?", {}},
      {"a|", {}},
      {"", {}},
      {".*", {}},
      // Escapes with arguments: the argument is no literal text.
      {"\\p{upper}x", {"x"}},
      {"\\x41bc", {"bc"}},
      {"\\x{41}bc", {"bc"}},
      {"\\uFFFFbc", {"bc"}},
      {"\\k<name>z", {"z"}},
      {"(a|b)\\1zz", {"zz"}},
      // Classes, with a leading ']' and nested classes, are skipped whole.
      {"[]a]b", {"b"}},
      {"[^]\\\\]x", {"x"}},
      {"[[:alpha:]]+=", {"="}},
      {"[a-z&&[^aeiou]]q", {"q"}},
      // A disabled anchor stands for a character real text lacks.
      {"\\\xEF\xBF\xBF" "foo", {"\xEF\xBF\xBF" "foo"}},
      // Options, conditions and unknown escapes are not followed.
      {"(?i)select", {}},
      {"(?i:select)", {}},
      {"(?x) a b", {}},
      {"\\M-a", {}},
  };
  for (const Case& c : cases) {
    auto got = required_literals(c.pattern);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << "pattern: " << c.pattern;
  }
}

TEST(RequiredLiterals, TooManyAlternativesRequireNothing) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += (i ? "|k" : "k") + std::to_string(i);
  EXPECT_TRUE(required_literals(pattern).empty());
  EXPECT_EQ(required_literals("(" + pattern.substr(0, pattern.find("|k20")) + ")").size(), 20u);
}

// Which patterns the scanner searches on their own: those whose matches all start with a
// spelt-out character. A wrong yes costs speed (the pattern is searched at every position
// alone), so each way a match can start without one must read as no.
TEST(RequiredLiterals, KnowsWhichMatchesStartWithALiteral) {
  const std::pair<const char*, bool> cases[] = {
      {"foo", true},
      {"\\bif\\b", true},
      {"(?<!\\w)(?:co_return|co_yield)(?!\\w)", true},
      {"^\\s*#", false},
      {"^#\\s*include", true},
      {"(?=[a-z])struct", true},
      {"\\.|\\+", true},
      {"(?<name>let)\\s+", true},
      {"\\n", true},
      // A start that may be skipped, a class, a wildcard or an escape of many characters.
      {"a?b", false},
      {"a*b", false},
      {"a{0,2}b", false},
      {"(foo)?bar", false},
      {"[ab]c", false},
      {".x", false},
      {"\\s+x", false},
      {"\\wx", false},
      // Every branch must start with one, and a branch may not be empty.
      {"foo|\\d+", false},
      {"(?:^|x)y", false},
      {"foo|", false},
      {"", false},
      // Options change what a character matches.
      {"(?i)select", false},
      {"(?i:select)", false},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(glyphite::highlight::starts_with_literal(pattern), expected) << "pattern: " << pattern;
  }
}

std::vector<std::string> sample_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line + "\n");
  return lines;
}

// Every sample highlighted with its own grammar compiles the patterns real text reaches; each
// is then searched on every sample line that holds none of its texts.
TEST(RequiredLiterals, NoPackedPatternMatchesALineWithoutItsTexts) {
  const fs::path samples = fs::path(TARNWICK_SOURCE_DIR) / "glyphite-core/tests/data/highlight";
  const auto& set = glyphite::load_syntax_set();
  std::vector<std::string> all_lines;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (!entry.is_regular_file()) continue;
    for (auto& line : sample_lines(entry.path())) all_lines.push_back(std::move(line));
  }
  std::sort(all_lines.begin(), all_lines.end());
  all_lines.erase(std::unique(all_lines.begin(), all_lines.end()), all_lines.end());
  std::size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (!entry.is_regular_file() || !entry.path().has_extension()) continue;
    std::string token = entry.path().extension().string().substr(1);
    const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, token);
    if (!grammar) continue;
    std::string code;
    for (const auto& l : sample_lines(entry.path())) code += l;
    (void)glyphite::highlight_block(*grammar, set, token, code);
    // Every sample's lines, not only this grammar's: other languages' text tries more ways.
    const std::vector<std::string>& lines = all_lines;

    auto& compiled = grammar->compiled_grammar();
    std::lock_guard lock(compiled.compile_mutex);
    for (const auto& [source, regex] : compiled.regex_cache) {
      if (!regex.regex || regex.required.texts.empty()) continue;
      glyphite::highlight::Scanner scanner;
      // The pattern alone, without its texts, so that the search really runs.
      glyphite::highlight::CompiledScanner alone;
      alone.slots.push_back({.regex = regex.regex.get(), .regex_id = regex.id, .rule_id = 1});
      for (const auto& line : lines) {
        bool holds = std::any_of(regex.required.texts.begin(), regex.required.texts.end(),
                                 [&](const std::string& t) { return line.find(t) != std::string::npos; });
        if (holds) continue;
        scanner.start_line();
        int rule_id = 0;
        glyphite::highlight::Captures captures;
        auto found = scanner.search(alone, nullptr, false, false, line, 0, rule_id, captures);
        ++checked;
        EXPECT_NE(found, glyphite::highlight::SearchResult::Match)
            << entry.path().filename() << ": pattern " << source << "\nmatched " << line;
      }
    }
  }
  EXPECT_GT(checked, 10000u);  // the check reached the grammars' patterns
}

}  // namespace
