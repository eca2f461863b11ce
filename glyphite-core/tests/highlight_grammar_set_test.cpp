// The built-in grammar set: its members, lookup by token, and every grammar at work.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "glyphite/highlight.hpp"

namespace {

using namespace glyphite;

std::string name_for(std::string_view token) {
  const Grammar* g = find_grammar_for_token(load_syntax_set(), token);
  return g ? std::string(grammar_name(*g)) : "(none)";
}

TEST(GrammarSet, HasSeventyFiveDistinctGrammars) {
  const SyntaxSet& set = load_syntax_set();
  ASSERT_EQ(set.size(), 75u);
  std::set<std::string> names, scopes;
  for (std::size_t i = 0; i < set.size(); ++i) {
    names.emplace(grammar_name(set[i]));
    scopes.emplace(grammar_scope(set[i]));
    EXPECT_FALSE(grammar_extensions(set[i]).empty()) << grammar_name(set[i]);
  }
  EXPECT_EQ(names.size(), 75u);
  EXPECT_EQ(scopes.size(), 75u);
  EXPECT_EQ(&load_syntax_set(), &set);
}

TEST(GrammarSet, CommonFenceTokensFindTheirGrammar) {
  struct Case {
    const char* token;
    const char* name;
  };
  const Case cases[] = {
      {"c", "C"}, {"cpp", "C++"}, {"c++", "C++"}, {"cs", "C#"}, {"c#", "C#"}, {"css", "CSS"},
      {"diff", "Diff"}, {"go", "Go"}, {"html", "HTML"}, {"java", "Java"}, {"js", "JavaScript"},
      {"javascript", "JavaScript"}, {"jsx", "JSX"}, {"kotlin", "Kotlin"}, {"lua", "Lua"},
      {"makefile", "Makefile"}, {"md", "Markdown"}, {"objc", "Objective-C"}, {"perl", "Perl"},
      {"php", "PHP"}, {"py", "Python"}, {"python", "Python"}, {"r", "R"}, {"rb", "Ruby"},
      {"rust", "Rust"}, {"scala", "Scala"}, {"sh", "Shell"}, {"bash", "Shell"}, {"zsh", "Shell"},
      {"shell", "Shell"}, {"sql", "SQL"}, {"swift", "Swift"}, {"toml", "TOML"}, {"ts", "TypeScript"},
      {"tsx", "TSX"}, {"xml", "XML"}, {"yaml", "YAML"}, {"yml", "YAML"}, {"json", "JSON"},
      {"dockerfile", "Dockerfile"}, {"ini", "INI"}, {"powershell", "PowerShell"}, {"hs", "Haskell"},
      {"erlang", "Erlang"}, {"elixir", "Elixir"}, {"clojure", "Clojure"}, {"ocaml", "OCaml"},
      {"fsharp", "F#"}, {"dart", "Dart"}, {"zig", "Zig"}, {"nix", "Nix"}, {"latex", "LaTeX"},
      {"graphql", "GraphQL"}, {"proto", "Protocol Buffers"}, {"txt", "Plain Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_for(c.token), c.name) << c.token;
}

TEST(GrammarSet, LookupRules) {
  struct Case {
    const char* token;
    const char* name;
  };
  const Case cases[] = {
      {"PY", "Python"},                           // ASCII case is ignored
      {"Json", "JSON"},
      {"JSON", "JSON"},                           // found by token before name
      {"Python", "Python"},                       // found by name
      {"protocol buffers", "Protocol Buffers"},   // a name with a space, whole
      {"Plain Text", "Plain Text"},
      {"protocol", "(none)"},                     // whole strings only
      {"pytho", "(none)"},
      {"py ", "(none)"},
      {"", "(none)"},
      {"\xC3\x89lm", "(none)"},                   // no Unicode case folding
  };
  for (const auto& c : cases) EXPECT_EQ(name_for(c.token), c.name) << c.token;
}

TEST(GrammarSet, TokensWinOverNamesAndLaterGrammarsWin) {
  const SyntaxSet& set = load_syntax_set();
  // "TeX" is a name and "tex" a token of the same grammar; "latex" is LaTeX's token while
  // "LaTeX" is also its name. A token must be searched in every grammar before any name.
  for (std::size_t i = 0; i < set.size(); ++i) {
    for (const auto& token : grammar_extensions(set[i])) {
      const Grammar* found = find_grammar_for_token(set, token);
      ASSERT_NE(found, nullptr);
      // The last grammar listing the token wins; tokens are unique in our set, so it is this one.
      EXPECT_EQ(found, &set[i]) << token;
    }
  }
  // A name is found only when no grammar has it as a token: "Shell" is Shell's name and its
  // token "shell" as well, so both lead to Shell; "Shell Session" has no such token.
  EXPECT_EQ(name_for("shell session"), "Shell Session");
}

// A few lines that exercise strings, comments, brackets and operators in most languages.
constexpr std::string_view kSample =
    "# comment // comment -- comment ; comment\n"
    "/* block */ <!-- markup --> (* ml *) {- hs -}\n"
    "def main(argv) { let x = \"str\\n\" + 'c' + `t ${x}`; return [1, 2.5e3, 0x1F]; }\n"
    "<tag attr=\"v\">text &amp; more</tag>\n"
    "key: value\n"
    "[section]\n"
    "$var = @{ a = 1 }; if ($a -eq 1) { echo \"$a\" }\n"
    "```\n"
    "\\begin{document} \\section{x} \\end{document}\n"
    "SELECT * FROM t WHERE a = 'b';\n"
    "\t  trailing   \n";

TEST(GrammarSet, EveryGrammarHighlightsASample) {
  const SyntaxSet& set = load_syntax_set();
  for (std::size_t i = 0; i < set.size(); ++i) {
    const Grammar& g = set[i];
    auto generator = new_class_span_highlighter(g, set);
    std::size_t start = 0;
    while (start < kSample.size()) {
      std::size_t end = kSample.find('\n', start) + 1;
      auto result = highlight_line(generator, kSample.substr(start, end - start));
      EXPECT_TRUE(result) << grammar_name(g) << ": " << (result ? "" : result.error());
      start = end;
    }
    std::string html = finish_highlighted_html(generator);
    std::string root = "<span class=\"";
    for (char c : grammar_scope(g)) root += c == '.' ? ' ' : c;
    EXPECT_TRUE(html.starts_with(root + "\">")) << grammar_name(g);
    // Anything beyond the root span shows the grammar's rules ran (Plain Text has none).
    if (grammar_name(g) != "Plain Text") {
      EXPECT_NE(html.find("<span", 1), std::string::npos) << grammar_name(g);
    }
  }
}

}  // namespace
