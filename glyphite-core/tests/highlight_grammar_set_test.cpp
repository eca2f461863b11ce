// The built-in grammar set: its members, lookup by token, and every grammar at work.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "glyphite/highlight.hpp"
#include "highlight/grammar_internal.hpp"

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

TEST(GrammarSet, EveryTokenFindsItsOwnGrammar) {
  const SyntaxSet& set = load_syntax_set();
  for (std::size_t i = 0; i < set.size(); ++i) {
    for (const auto& token : grammar_extensions(set[i])) {
      EXPECT_EQ(find_grammar_for_token(set, token), &set[i]) << token;
    }
  }
}

// A set made up for the order rules, which the built-in set cannot show: there no token of one
// grammar is the name of another.
SyntaxSet made_up_set() {
  auto impl = std::make_unique<SyntaxSet::Impl>();
  auto add = [&](std::string name, std::vector<std::string> tokens) {
    auto grammar = std::make_unique<Grammar>();
    grammar->name = std::move(name);
    grammar->extensions = std::move(tokens);
    grammar->set = impl.get();
    impl->grammars.push_back(std::move(grammar));
  };
  add("Alpha", {"x", "beta"});
  add("Beta", {"y"});
  add("Gamma", {"x"});
  impl->visible = impl->grammars.size();
  return SyntaxSet(std::move(impl));
}

TEST(GrammarSet, TokensBeforeNamesLastGrammarFirst) {
  const SyntaxSet set = made_up_set();
  struct Case {
    const char* token;
    const char* name;
  };
  const Case cases[] = {
      {"x", "Gamma"},     // two grammars have the token: the later one
      {"beta", "Alpha"},  // Alpha's token wins over the later grammar named Beta
      {"BETA", "Alpha"},
      {"y", "Beta"},
      {"gamma", "Gamma"},  // by name once no token matches
      {"ALPHA", "Alpha"},
      {"z", "(none)"},
  };
  for (const auto& c : cases) {
    const Grammar* found = find_grammar_for_token(set, c.token);
    EXPECT_EQ(found ? std::string(grammar_name(*found)) : "(none)", c.name) << c.token;
  }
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
