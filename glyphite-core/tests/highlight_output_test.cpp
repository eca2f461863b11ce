// The highlighter's HTML, byte for byte, against expected files kept beside the samples: every
// sample with its own grammar in full, and every sample through every grammar as a digest, so a
// change inside the engine that alters any output is seen here.
//
// To write the expected files again after an intended change of output, run this test with
// GLYPHITE_WRITE_EXPECTED=1 and review the difference in version control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <tarnwick/utf8.hpp>

#include "glyphite/highlight.hpp"
#include "highlight/class_span_writer.hpp"
#include "highlight/grammar_internal.hpp"
#include "highlight/tokenizer.hpp"

namespace {

using namespace glyphite;
namespace fs = std::filesystem;

const fs::path kSamples = fs::path(TARNWICK_SOURCE_DIR) / "glyphite-core/tests/data/highlight";
const fs::path kExpected = kSamples / "expected";

bool writing() {
  const char* value = std::getenv("GLYPHITE_WRITE_EXPECTED");
  return value && std::string_view(value) == "1";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The sample files, in name order; the token of each is its extension.
std::vector<fs::path> samples() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// FNV-1a, 64 bits: stable across platforms and runs, which std::hash is not.
std::string digest(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// Where two texts first differ, with some context, for the failure message.
std::string first_difference(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::size_t from = i > 80 ? i - 80 : 0;
  return "at byte " + std::to_string(i) + "\nexpected: " + std::string(b.substr(from, 200)) +
         "\nactual:   " + std::string(a.substr(from, 200));
}

TEST(HighlightOutput, EverySampleWithItsGrammar) {
  const SyntaxSet& set = load_syntax_set();
  std::size_t checked = 0;
  for (const auto& path : samples()) {
    std::string token = path.extension().string().substr(1);
    const Grammar* grammar = find_grammar_for_token(set, token);
    if (!grammar) continue;  // the mixed sample has no language of its own
    std::string html = highlight_block(*grammar, set, token, read_file(path));
    fs::path expected_path = kExpected / (path.filename().string() + ".html");
    if (writing()) {
      write_file(expected_path, html);
      continue;
    }
    std::string expected = read_file(expected_path);
    ASSERT_FALSE(expected.empty()) << expected_path;
    EXPECT_TRUE(html == expected) << path.filename() << " " << first_difference(html, expected);
    ++checked;
  }
  if (writing()) GTEST_SKIP() << "expected files written";
  EXPECT_GE(checked, 19u);
}

// The table of expected digests, "scope sample" -> digest.
std::map<std::string, std::string> expected_digests() {
  std::map<std::string, std::string> expected;
  std::istringstream in(read_file(kExpected / "digests.txt"));
  std::string scope, sample, hex;
  while (in >> scope >> sample >> hex) expected[scope + " " + sample] = hex;
  return expected;
}

TEST(HighlightOutput, EverySampleThroughEveryGrammar) {
  const SyntaxSet& set = load_syntax_set();
  std::map<std::string, std::string> actual;  // "scope sample" -> digest
  for (const auto& path : samples()) {
    std::string code = read_file(path);
    for (std::size_t i = 0; i < set.size(); ++i) {
      std::string key = std::string(grammar_scope(set[i])) + " " + path.filename().string();
      actual[key] = digest(highlight_block(set[i], set, "x", code));
    }
  }
  const fs::path table = kExpected / "digests.txt";
  if (writing()) {
    std::string text;
    for (const auto& [key, value] : actual) text += key + " " + value + "\n";
    write_file(table, text);
    GTEST_SKIP() << "expected digests written";
  }
  std::map<std::string, std::string> expected = expected_digests();
  ASSERT_EQ(expected.size(), actual.size()) << table;
  int reported = 0;
  for (const auto& [key, value] : actual) {
    auto it = expected.find(key);
    if (it == expected.end()) {
      ADD_FAILURE() << "no expected digest for " << key;
    } else if (it->second != value && ++reported <= 10) {
      ADD_FAILURE() << "output changed: " << key;
    }
  }
  EXPECT_EQ(reported, 0) << "combinations whose output changed";
}

// The same block as highlight_block writes, with every line searched pattern by pattern (the
// way long lines are), so the kept per-pattern results are checked on every sample.
std::string block_searched_by_pattern(const Grammar& grammar, std::string_view code) {
  highlight::Tokenizer tokenizer(grammar.compiled_grammar(), HighlightBudget::kDocumentWork, 0);
  highlight::ClassSpanWriter writer;
  writer.out = "<div class=\"highlight\"><pre><code class=\"language-x\">";
  std::string line, repaired;
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t newline = code.find('\n', start);
    std::size_t stop = newline == std::string_view::npos ? code.size() : newline;
    std::string_view piece = code.substr(start, stop - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line.assign(piece);
    line += '\n';
    tokenizer.tokenize_line(tarnwick::utf8_repaired(line, repaired), writer);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  writer.close_all();
  return writer.out + "</code></pre></div>";
}

TEST(HighlightOutput, SearchingPatternByPatternFindsTheSameMatches) {
  if (writing()) GTEST_SKIP();
  const SyntaxSet& set = load_syntax_set();
  const auto expected = expected_digests();
  int reported = 0;
  for (const auto& path : samples()) {
    std::string code = read_file(path);
    for (std::size_t i = 0; i < set.size(); ++i) {
      std::string key = std::string(grammar_scope(set[i])) + " " + path.filename().string();
      auto it = expected.find(key);
      ASSERT_NE(it, expected.end()) << key;
      if (digest(block_searched_by_pattern(set[i], code)) != it->second && ++reported <= 10) {
        ADD_FAILURE() << "searched pattern by pattern, the output differs: " << key;
      }
    }
  }
  EXPECT_EQ(reported, 0);
}

}  // namespace
