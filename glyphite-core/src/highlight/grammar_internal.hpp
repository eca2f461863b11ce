// What the highlighter keeps per grammar: the parsed grammar document and, once the grammar
// is first used, its rules with their lazily compiled regular expressions.
#pragma once

#include <array>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyphite/highlight.hpp"
#include "highlight/onig_handles.hpp"
#include "highlight/packed_grammars.hpp"

// Oniguruma's compiled pattern; its header stays out of here (it clashes with POSIX regex.h).
struct re_pattern_buffer;

namespace glyphite::highlight {

using Regex = ::re_pattern_buffer*;

using RawJson = nlohmann::ordered_json;

constexpr int kEndRuleId = -1;
constexpr int kWhileRuleId = -2;

// One scope atom list as it is written out: the scope name and its ready-made span opening.
struct ScopeName {
  std::string name;
  std::string open_tag;  // <span class="atoms separated by spaces">
};

ScopeName make_scope_name(std::string_view name);

// A regular expression as the grammar wrote it, with \z rewritten.
struct RegexSource {
  std::string source;
  int rule_id = 0;
  bool has_anchor = false;          // contains \A or \G
  bool has_back_references = false;  // contains \1 .. \99 (end and while patterns only)
  bool present = false;
};

// The variant of a source for the current \A and \G permissions.
std::string resolve_anchors(std::string_view source, bool allow_a, bool allow_g);
// The end or while pattern with \N replaced by the escaped text of the begin match's group N.
std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const std::vector<std::pair<int, int>>& captures);
// $N, ${N:/downcase} and ${N:/upcase} in a scope name replaced by group N.
std::string replace_captures(std::string_view name, std::string_view line,
                             const std::vector<std::pair<int, int>>& captures);

// Texts of which every match of a pattern holds one (see required_literals.hpp).
struct RequiredLiterals {
  std::vector<std::string> texts;
  std::vector<std::uint32_t> ids;  // dense per grammar, for the scanner's per-line record
  bool leading = false;            // every match starts with a character the pattern spells out
};

// The compiled form of one pattern list. A slot whose pattern refers back to the begin match
// is left empty (`dynamic`): its text is known only while highlighting.
struct CompiledScanner {
  struct Slot {
    Regex regex = nullptr;  // null when dynamic
    std::size_t regex_id = 0;
    int rule_id = 0;
    bool dynamic = false;
    // Contains \A or \G: its result depends on where the search starts, so a result found
    // from one position is not reused for another.
    bool position_bound = false;
    // Null when every line may hold a match.
    const RequiredLiterals* required = nullptr;
  };
  std::vector<Slot> slots;  // patterns Oniguruma rejected are left out
  std::size_t id = 0;       // dense per grammar, for the scanner's per-list state
  bool has_dynamic = false;
  bool dynamic_needs_anchor_variant = false;
};

enum class RuleKind : unsigned char { Match, IncludeOnly, BeginEnd, BeginWhile, Capture };

struct Rule {
  RuleKind kind = RuleKind::IncludeOnly;
  int id = 0;

  bool has_name = false;
  bool name_has_captures = false;
  std::string name;
  std::vector<const ScopeName*> name_scopes;  // the static name split at spaces
  bool has_content_name = false;
  bool content_name_has_captures = false;
  std::string content_name;
  std::vector<const ScopeName*> content_name_scopes;

  RegexSource match;  // the match pattern, or the begin pattern
  RegexSource end;    // the end pattern, or the while pattern
  bool apply_end_pattern_last = false;

  // Capture rules by group number; null where the grammar names no rule.
  std::vector<const Rule*> captures;        // match rules, and begin captures of begin rules
  std::vector<const Rule*> end_captures;    // end or while captures
  int retokenize_rule_id = 0;               // capture rules with patterns of their own

  std::vector<int> patterns;
  bool has_missing_patterns = false;

  // Compiled pattern lists, one per (\A allowed, \G allowed) variant, built on first use.
  mutable std::array<std::atomic<const CompiledScanner*>, 4> scanners{};
  mutable std::array<std::atomic<const CompiledScanner*>, 4> while_scanners{};
};

struct ScopeMatcher;  // injection selectors, see scope_selector.hpp

struct Injection {
  std::shared_ptr<const ScopeMatcher> matcher;
  int rule_id = 0;
  int priority = 0;
};

struct CompiledGrammar {
  std::vector<std::unique_ptr<Rule>> rules;  // by id; id 0 is unused
  int root_rule_id = 0;
  std::vector<Injection> injections;
  const ScopeName* root_scope = nullptr;

  // Scope names that rules refer to, owned here so pointers to them stay valid.
  std::unordered_map<std::string, std::unique_ptr<ScopeName>> scope_names;
  std::vector<std::unique_ptr<CompiledScanner>> scanner_store;
  struct CompiledRegex {
    OwnedRegex regex;  // null if rejected
    std::size_t id = 0;     // dense, for per-highlighter result caches
    RequiredLiterals required;
  };
  std::unordered_map<std::string, CompiledRegex> regex_cache;  // by pattern text
  std::atomic<std::size_t> regex_count{0};
  std::unordered_map<std::string, std::uint32_t> literal_ids;  // changed under compile_mutex only
  std::atomic<std::uint32_t> literal_count{0};
  std::mutex compile_mutex;

  CompiledGrammar() = default;
  CompiledGrammar(const CompiledGrammar&) = delete;
  CompiledGrammar& operator=(const CompiledGrammar&) = delete;
  ~CompiledGrammar() = default;

  const Rule* rule(int id) const {
    return id > 0 && static_cast<std::size_t>(id) < rules.size() ? rules[static_cast<std::size_t>(id)].get() : nullptr;
  }
  const ScopeName* intern(std::string_view name);

  // The pattern list searched while `rule` is on top of the stack.
  const CompiledScanner& scanner_for(const Rule& rule, bool allow_a, bool allow_g);
  const CompiledScanner& while_scanner_for(const Rule& rule, bool allow_a, bool allow_g);
};

// Compiles a pattern for the highlighter; null when Oniguruma rejects it.
OwnedRegex compile_regex(std::string_view source);

}  // namespace glyphite::highlight

namespace glyphite {

struct Grammar {
  std::string name;
  std::vector<std::string> extensions;
  std::string scope;
  const highlight::PackedGrammar* packed = nullptr;
  const SyntaxSet::Impl* set = nullptr;

  // The grammar document, unpacked on first need (also when another grammar includes it).
  mutable std::once_flag raw_once;
  mutable std::unique_ptr<highlight::RawJson> raw;
  // The rules, built the first time this grammar highlights something.
  mutable std::once_flag compiled_once;
  mutable std::unique_ptr<highlight::CompiledGrammar> compiled;

  const highlight::RawJson* document() const;
  highlight::CompiledGrammar& compiled_grammar() const;
};

struct SyntaxSet::Impl {
  std::vector<std::unique_ptr<Grammar>> grammars;  // listed grammars, then support grammars
  std::size_t visible = 0;
  std::unordered_map<std::string_view, const Grammar*> by_scope;

  const Grammar* find_scope(std::string_view scope) const {
    auto it = by_scope.find(scope);
    return it == by_scope.end() ? nullptr : it->second;
  }
};

namespace highlight {
// Builds the rules of `grammar`, resolving includes of other grammars through its set.
std::unique_ptr<CompiledGrammar> compile_grammar(const Grammar& grammar);
}  // namespace highlight

}  // namespace glyphite
