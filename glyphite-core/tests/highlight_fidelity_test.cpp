// Scope fidelity: our engine must give the same scopes as the reference TextMate engine
// (vscode-textmate on vscode-oniguruma, run by node) for the same grammars, token for token.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyphite/highlight.hpp"

namespace {

using namespace glyphite;

// A run of text with the stack of scopes that encloses it; defaulted equality compares both, so
// two lines agree only when texts and scope lists match piece by piece.
struct Piece {
  std::string text;
  std::vector<std::string> scopes;
  bool operator==(const Piece&) const = default;
};
using Line = std::vector<Piece>;

// Root of the source tree, fixed at build time; the node script, the grammar data and every sample
// path are built from it.
const std::string kSource = TARNWICK_SOURCE_DIR;

// A file that cannot be opened reads as an empty string, and the test asserts against that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Neighbouring pieces with the same scopes are one token for this comparison: the engines may
// cut a run of equally scoped text in different places without any visible difference.
void add_piece(Line& line, std::string text, const std::vector<std::string>& scopes) {
  // Empty text adds nothing, so a span that closes right after it opens leaves no empty piece to
  // disturb the comparison.
  if (text.empty()) return;
  if (!line.empty() && line.back().scopes == scopes) {
    line.back().text += text;
  } else {
    line.push_back(Piece{std::move(text), scopes});
  }
}

// Decodes only the five escapes listed here; any other records a test failure and decodes to
// nothing, so parsing still goes on.
std::string decode_entity(std::string_view entity) {
  if (entity == "&amp;") return "&";
  if (entity == "&lt;") return "<";
  if (entity == "&gt;") return ">";
  if (entity == "&quot;") return "\"";
  if (entity == "&#39;") return "'";
  ADD_FAILURE() << "unexpected entity " << entity;
  return "";
}

// Reads our class-span HTML back into lines of scoped pieces.
std::vector<Line> our_lines(const Grammar& grammar, const std::string& code) {
  // Each line is fed without its carriage return and with a newline, so CRLF files compare like LF
  // ones; each call is only checked for success.
  auto generator = new_class_span_highlighter(grammar, load_syntax_set());
  std::istringstream in(code);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_TRUE(highlight_line(generator, line + "\n"));
  }
  std::string html = finish_highlighted_html(generator);

  // Starts with one open line, so text before the first newline has somewhere to go.
  std::vector<Line> lines(1);
  std::vector<std::string> scopes;
  std::string text;
  // Moves the pending text into the current line under the current scope stack; the clear leaves
  // the moved-from string empty for the next run.
  auto flush = [&] {
    add_piece(lines.back(), std::move(text), scopes);
    text.clear();
  };
  for (std::size_t i = 0; i < html.size();) {
    // 13 is the length of the opening `<span class="`. Class words are joined with '.', so
    // "keyword operator" becomes the scope "keyword.operator", and entities in the class are
    // decoded too.
    if (html.compare(i, 13, "<span class=\"") == 0) {
      flush();
      std::size_t end = html.find("\">", i);
      std::string scope;
      for (std::size_t k = i + 13; k < end;) {
        if (html[k] == '&') {
          std::size_t semi = html.find(';', k);
          scope += decode_entity(std::string_view(html).substr(k, semi - k + 1));
          k = semi + 1;
        } else {
          scope += html[k] == ' ' ? '.' : html[k];
          ++k;
        }
      }
      scopes.push_back(scope);
      // Skips the two characters of the closing `">` so the span's contents come next.
      i = end + 2;
    } else if (html.compare(i, 7, "</span>") == 0) {
      flush();
      // Flushes first so text before the close keeps the inner scope, then drops the innermost
      // scope.
      scopes.pop_back();
      i += 7;
    } else if (html[i] == '&') {
      std::size_t semi = html.find(';', i);
      text += decode_entity(std::string_view(html).substr(i, semi - i + 1));
      i = semi + 1;
    } else if (html[i] == '\n') {
      flush();
      lines.emplace_back();
      ++i;
    } else {
      text += html[i++];
    }
  }
  flush();
  // Output ending in a newline leaves an empty last line, which is dropped: "a\n" gives lines
  // ["a"] and [], and only ["a"] is kept.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The scope name given to the reference script and the file it tokenizes with that grammar.
struct Job {
  std::string scope;
  std::string path;
};

// One node run for all jobs: starting the reference engine costs more than tokenizing.
std::vector<std::vector<Line>> reference_lines(const std::vector<Job>& jobs) {
  // Arguments are the script, the grammar list, the grammar directory, then a scope and path pair
  // for each job, each wrapped in single quotes for the shell.
  std::string command = "node '" + kSource + "/glyphite-core/tests/highlight_reference.mjs' '" + kSource +
                        "/glyphite-core/data/grammars.json' '" + kSource + "/node_modules/tm-grammars/grammars'";
  for (const auto& job : jobs) command += " '" + job.scope + "' '" + job.path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run node";
    return {};
  }
  std::string output;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Output is read to its end before closing; a nonzero status from pclose marks the reference run
  // as failed.
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;

  // Each output row is a JSON array of [text, scopes] pairs for one line, and "#end" follows each
  // file. Each "#end" opens the next entry, so one empty entry is left after the last file and
  // popped below.
  std::vector<std::vector<Line>> files(1);
  std::istringstream in(output);
  std::string row;
  while (std::getline(in, row)) {
    if (row == "#end") {
      files.emplace_back();
      continue;
    }
    Line line;
    for (const auto& piece : nlohmann::json::parse(row)) {
      add_piece(line, piece[0].get<std::string>(), piece[1].get<std::vector<std::string>>());
    }
    files.back().push_back(std::move(line));
  }
  files.pop_back();
  // On a count mismatch a failure is recorded, and the resize pads or trims so callers can still
  // index one entry per job.
  EXPECT_EQ(files.size(), jobs.size());
  files.resize(jobs.size());
  return files;
}

// Prints one piece per row with its text in brackets, so leading and trailing spaces show in
// failure messages.
std::string show(const Line& line) {
  std::string out;
  for (const auto& piece : line) {
    out += "  [" + piece.text + "]";
    for (const auto& s : piece.scopes) out += " " + s;
    out += "\n";
  }
  return out;
}

// Reports the first differing lines; true when all lines agree.
bool compare(const std::string& what, const std::vector<Line>& ours, const std::vector<Line>& reference) {
  // Stops after three differing lines to keep the output short; the reported line numbers start at
  // 1.
  EXPECT_EQ(ours.size(), reference.size()) << what;
  int reported = 0;
  for (std::size_t i = 0; i < std::min(ours.size(), reference.size()) && reported < 3; ++i) {
    if (ours[i] != reference[i]) {
      ADD_FAILURE() << what << " line " << i + 1 << "\nours:\n" << show(ours[i]) << "reference:\n"
                    << show(reference[i]);
      ++reported;
    }
  }
  return reported == 0 && ours.size() == reference.size();
}

// The fence token picks the grammar; the path names the file to highlight.
struct Source {
  const char* token;
  const char* path;  // inside the source tree
};

// Lets gtest show a case by its path instead of raw pointer values.
void PrintTo(const Source& source, std::ostream* os) { *os << source.path; }

class ScopeFidelity : public ::testing::TestWithParam<Source> {};

TEST_P(ScopeFidelity, SameScopesAsReferenceEngine) {
  const Source& source = GetParam();
  const std::string path = kSource + "/" + source.path;
  const std::string code = read_file(path);
  ASSERT_FALSE(code.empty()) << path;
  const Grammar* grammar = find_grammar_for_token(load_syntax_set(), source.token);
  ASSERT_NE(grammar, nullptr);
  // Both engines use the grammar's own scope name, and with one job front() holds this file's
  // lines.
  auto reference = reference_lines({Job{std::string(grammar_scope(*grammar)), path}});
  compare(source.path, our_lines(*grammar, code), reference.front());
}

// Small samples per language plus larger real files from the tree, each paired with the token of
// its grammar.
const Source kSources[] = {
    {"py", "glyphite-core/tests/data/highlight/sample.py"},
    {"c", "glyphite-core/tests/data/highlight/sample.c"},
    {"cpp", "glyphite-core/tests/data/highlight/sample.cpp"},
    {"cpp", "glyphite-core/src/highlight/class_span_highlighter.cpp"},
    {"cs", "glyphite-core/tests/data/highlight/sample.cs"},
    {"css", "glyphite-core/tests/data/highlight/sample.css"},
    {"go", "glyphite-core/tests/data/highlight/sample.go"},
    {"html", "glyphite-core/tests/data/highlight/sample.html"},
    {"java", "glyphite-core/tests/data/highlight/sample.java"},
    {"js", "glyphite-core/tests/data/highlight/sample.js"},
    {"js", "glyphite-core/tools/pack-grammars.mjs"},
    {"json", "glyphite-core/tests/data/highlight/sample.json"},
    {"json", "glyphite-core/data/grammars.json"},
    {"lua", "glyphite-core/tests/data/highlight/sample.lua"},
    {"md", "glyphite-core/tests/data/highlight/sample.md"},
    {"md", "node_modules/tm-grammars/README.md"},
    {"php", "glyphite-core/tests/data/highlight/sample.php"},
    {"rb", "glyphite-core/tests/data/highlight/sample.rb"},
    {"rs", "glyphite-core/tests/data/highlight/sample.rs"},
    {"sh", "glyphite-core/tests/data/highlight/sample.sh"},
    {"sh", "scripts/install-deps"},
    {"sql", "glyphite-core/tests/data/highlight/sample.sql"},
    {"ts", "glyphite-core/tests/data/highlight/sample.ts"},
    {"ts", "node_modules/vscode-textmate/types/vscode-textmate.d.ts"},
    {"yaml", "glyphite-core/tests/data/highlight/sample.yaml"},
};

// The index keeps names unique when two paths share a file name, and non-alphanumerics become '_':
// entry 3 gives "3_class_span_highlighter_cpp". Without a '/', rfind gives npos and npos + 1 wraps
// to 0, so the whole path is used.
std::string case_name(const ::testing::TestParamInfo<Source>& info) {
  std::string name = std::to_string(info.index) + "_";
  std::string_view path = info.param.path;
  for (char c : path.substr(path.rfind('/') + 1)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sources, ScopeFidelity, ::testing::ValuesIn(kSources), case_name);

// Text that touches strings, comments, brackets, markup and operators in most languages.
constexpr std::string_view kMixedSample =
    "# comment // comment -- comment ; comment % comment\n"
    "/* block */ <!-- markup --> (* ml *) {- hs -} #| lisp |#\n"
    "def main(argv) { let x = \"str\\n\" + 'c' + `t ${x}`; return [1, 2.5e3, 0x1F]; }\n"
    "fn f<T>(a: &mut T) -> Result<(), E> where T: Clone { a?.b ?? c }\n"
    "<tag attr=\"v\">text &amp; more</tag>\n"
    "key: value\n"
    "  - item: [a, b]\n"
    "[section]\n"
    "$var = @{ a = 1 }; if ($a -eq 1) { echo \"$a\" }\n"
    "```\n"
    "\\begin{document} \\section{x} $x^2$ \\end{document}\n"
    "SELECT * FROM t WHERE a = 'b';\n"
    "@decorator class A extends B implements C { public static void m() {} }\n"
    "if x then y else z end; for i in 1..10 do done\n"
    "\"unterminated string\n"
    "\t  trailing   \n";

// Runs every grammar over the same text in a single node run, since starting the reference engine
// dominates the cost.
TEST(ScopeFidelity, EveryGrammarOnAMixedSample) {
  const SyntaxSet& set = load_syntax_set();
  const std::string path = std::string(TARNWICK_BINARY_DIR) + "/highlight_fidelity_mixed_sample.txt";
  {
    // The inner block closes the stream, so the sample is fully written before node reads the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << kMixedSample;
  }
  std::vector<Job> jobs;
  // Jobs follow the set's order, so reference[i] belongs to set[i] in the loop below.
  for (std::size_t i = 0; i < set.size(); ++i) jobs.push_back(Job{std::string(grammar_scope(set[i])), path});
  auto reference = reference_lines(jobs);
  for (std::size_t i = 0; i < set.size(); ++i) {
    const Grammar& grammar = set[i];
    compare(std::string(grammar_name(grammar)), our_lines(grammar, std::string(kMixedSample)),
            reference[i]);
  }
  std::filesystem::remove(path);
}

}  // namespace
