// The scanner: finds the leftmost match among a rule's patterns, as a regex set searched by
// position would, but searching each pattern with Oniguruma's ordinary search (which keeps its
// literal-prefix and first-byte optimisations) and keeping each pattern's result for the rest of
// the line. A match that starts at or after the position stays the pattern's answer until the
// position passes its start, and a pattern that found nothing further on the line finds nothing
// later on it, so most patterns are searched once or a few times per line whatever its length.
// Nor is a pattern searched further than it could still win: once another pattern's match is
// known, the few starts before it are tried with anchored matches, and a pattern listed after
// a match at the position itself is not tried at all.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "highlight/grammar_internal.hpp"
#include "highlight/onig_handles.hpp"

namespace glyphite::highlight {

using Captures = std::vector<std::pair<int, int>>;

// An end or while pattern with the begin match's groups put in for its back-references, compiled
// once per anchor variant when first searched. Shared by the frame that owns it and its copies.
class ResolvedPattern {
 public:
  explicit ResolvedPattern(std::string source);
  ResolvedPattern(const ResolvedPattern&) = delete;
  ResolvedPattern& operator=(const ResolvedPattern&) = delete;

  // The compiled variant for the \A and \G permissions; null when Oniguruma rejects it.
  Regex variant(bool anchored, bool allow_a, bool allow_g);
  // Unique for the life of the process, so a kept result is never taken for another pattern's
  // even when Oniguruma reuses the memory of a freed one.
  std::uint64_t serial() const { return serial_; }

 private:
  friend class Scanner;
  struct Set {
    OwnedRegSet set;
    bool built = false;
    std::vector<std::size_t> slots;  // the scanner slot of each pattern in the set
  };
  std::uint64_t serial_ = 0;
  std::string source_;
  std::array<OwnedRegex, 4> regexes_{};
  std::array<bool, 4> compiled_{};
  // By scanner variant: a frame's pattern serves one rule's lists. Declared after the patterns
  // so that the sets, which refer to them, go first.
  std::array<Set, 4> sets_{};
};

enum class SearchResult { Match, NoMatch, Failed };

// Lines up to this length are searched with a set by position: one call tries every pattern at
// each position up to the first match, cheaper than searching each pattern on its own over a
// short line. Longer lines are searched pattern by pattern with the kept results, whose work
// grows with the line's length rather than its square. Both find the same matches.
constexpr std::size_t kSetSearchMaxLine = 256;

class Scanner {
 public:
  explicit Scanner(std::size_t set_search_max_line = kSetSearchMaxLine);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // A new line: results kept for an earlier one are not used again. Within a line, the texts
  // searched all start at the line's start and differ only in length.
  void start_line();

  // The leftmost match of `scanner`'s patterns in `text` at or after `pos`; on a tie the earlier
  // pattern wins. `dynamic` serves the slot whose pattern has back-references.
  SearchResult search(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                      std::string_view text, int pos, int& rule_id, Captures& captures);

  // Work done so far: one unit per Oniguruma search plus one per byte of line it covered. A
  // count rather than a clock, so limits give the same output on every run.
  std::uint64_t work() const { return work_; }

 private:
  // One pattern's search results on the current text. Either the leftmost match at or after
  // `from` starts at `start`, or (start -1) no match starts anywhere from `from` to `to`.
  struct Entry {
    std::uint64_t generation = 0;
    std::size_t text_size = 0;
    Regex regex = nullptr;
    std::uint64_t serial = 0;  // of the resolved pattern, for the slot that has one
    int from = 0;
    int start = -1;
    int to = -1;          // the text's length when no match starts on the rest of it
    bool failed = false;  // ran into the retry limit on this text
    OwnedRegion region;
  };

  struct Set {
    OwnedRegSet set;
    bool built = false;
    std::vector<std::size_t> slots;
  };
  // A pattern list's sets by which of its patterns the line may match ('1') or cannot ('0'),
  // and the one that serves the current line.
  struct ListSets {
    std::unordered_map<std::string, Set> by_mask;
    Set* current = nullptr;
    std::uint64_t generation = 0;
    std::size_t text_size = 0;
  };
  struct LiteralState {
    std::uint64_t generation = 0;
    std::size_t text_size = 0;
    bool present = false;
  };

  // False when `text` holds none of the texts that every match of the slot's pattern holds.
  bool may_match(const CompiledScanner::Slot& slot, std::string_view text);
  // The leftmost match of the entry's pattern that starts from `from` to `range_end`, kept in
  // the entry; a miss is kept only when the range reaches the end of the text.
  SearchResult run(Entry& entry, std::string_view text, int from, int range_end);
  // Whether the entry's pattern matches at a start from `from` to `last`, tried one at a time.
  SearchResult run_at(Entry& entry, std::string_view text, int from, int last);
  SearchResult look(const CompiledScanner::Slot& slot, Entry& entry, std::string_view text, int pos, int last,
                    bool bounded);
  SearchResult search_each(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                           std::string_view text, int pos, int& rule_id, Captures& captures);
  SearchResult search_set(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                          std::string_view text, int pos, int& rule_id, Captures& captures);
  template <typename SetT>
  void build_set(SetT& set, const CompiledScanner& scanner, Regex dynamic, const std::string* mask = nullptr);

  Entry& entry_for(const CompiledScanner::Slot& slot, const ResolvedPattern* dynamic, std::size_t variant);

  // Results by pattern, not by pattern list: rules share patterns through their includes, and a
  // result found while one rule was on top serves every other that has the same pattern.
  std::deque<Entry> entries_;                                 // by the grammar's regex id
  std::unordered_map<const CompiledScanner*, ListSets> sets_;  // lists without a resolved pattern
  std::vector<LiteralState> literals_;                          // by the grammar's literal id
  std::string mask_;
  std::unordered_map<std::uint64_t, Entry> dynamic_entries_;  // by resolved pattern and variant
  std::size_t set_search_max_line_;
  std::uint64_t generation_ = 1;
  std::uint64_t work_ = 0;
  OwnedMatchParam match_param_;
  std::vector<std::pair<std::size_t, Entry*>> pending_;
  std::vector<std::pair<std::size_t, Entry*>> failed_;
  std::vector<OnigMatchParamStruct*> match_params_;  // one per pattern of the largest set
};

}  // namespace glyphite::highlight
