// The scanner: finds the leftmost match among a rule's patterns, as a regex set searched by
// position would, but searching each pattern with Oniguruma's ordinary search (which keeps its
// literal-prefix and first-byte optimisations) and keeping each pattern's result for the rest of
// the line. A match that starts at or after the position stays the pattern's answer until the
// position passes its start, and a pattern that found nothing further on the line finds nothing
// later on it, so most patterns are searched once or a few times per line whatever its length.
// Nor is a pattern searched further than it could still win: once another pattern's match is
// known, the few starts before it are tried with anchored matches, and a pattern listed after
// a match at the position itself is not tried at all. Where no kept match starts at the
// position, the patterns are first tried there alone.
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
  // Work done outside the searches that the caller counts itself.
  void charge(std::uint64_t units) { work_ += units; }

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
  // How a list without a resolved pattern is searched on short lines. Its patterns whose every
  // match starts with a spelt-out character are searched one by one with Oniguruma's ordinary
  // search, which skips to candidate starts by those characters, and their results are kept for
  // the text. The others are searched together in a set by position, made of those that the
  // text may match (a pattern whose required texts are all absent is left out), and the set's
  // result is kept the same way. A list keeps a few sets, by which patterns they hold, and
  // replaces the one used least recently when a text needs another.
  struct MaskedSet {
    std::vector<std::uint64_t> key;  // a bit per pattern of the list's `in_set`
    Set set;
    std::uint64_t used = 0;
  };
  struct ListState {
    bool ready = false;
    std::vector<std::uint32_t> alone;   // slots searched one by one, in slot order
    std::vector<std::uint32_t> in_set;  // the others, in slot order
    bool filtered = false;              // some of `in_set` have required texts
    // The mask bits of `in_set` patterns that every text may match, and for the others each
    // required text with the bit it sets when the text holds it.
    struct Need {
      std::uint32_t literal_id;
      std::uint32_t bit;
      const std::string* text;
    };
    std::vector<std::uint64_t> always;
    std::vector<Need> needs;
    bool position_bound = false;        // a \G pattern in `in_set`: a set result holds for one position
    std::vector<MaskedSet> sets;
    int current = -1;  // the set that serves the text
    std::uint64_t generation = 0;
    std::size_t text_size = 0;
    std::vector<std::uint32_t> live;  // of `alone`, the ones that may still match in the text
    // The current set's last result: where its search started, the leftmost start found (-1
    // for none) and the index of the set's pattern that matched there.
    bool set_searched = false;
    int set_from = -1;
    int set_start = -1;
    int set_index = -1;
  };
  struct LiteralState {
    std::uint64_t stamp = 0;  // of the text it was looked up in
    bool present = false;
  };

  // False when `text` holds none of the texts that every match of the slot's pattern holds.
  bool may_match(const CompiledScanner::Slot& slot, std::string_view text);
  // Whether `literal` is in the text that `describe_text` last described.
  bool holds(std::string_view text, std::string_view literal);
  void describe_text(std::string_view text);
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
  void build_set(SetT& set, const CompiledScanner& scanner, Regex dynamic,
                 const std::vector<std::uint32_t>* only = nullptr);
  ListState& list_state(const CompiledScanner& scanner);
  // Makes the set for the patterns of `list` that `text` may match the current one.
  void choose_set(ListState& list, const CompiledScanner& scanner, std::string_view text);
  // A set search by position from `pos` to the end of `text`: the index of the pattern that
  // matched (its start in `match_pos`), ONIG_MISMATCH, or another negative code on failure.
  int search_regset(OnigRegSetStruct* set, std::size_t patterns, std::string_view text, int pos, int& match_pos);

  Entry& entry_for(const CompiledScanner::Slot& slot, const ResolvedPattern* dynamic, std::size_t variant);
  // The kept result of a slot whose pattern is fixed.
  Entry& static_entry(const CompiledScanner::Slot& slot);

  // Results by pattern, not by pattern list: rules share patterns through their includes, and a
  // result found while one rule was on top serves every other that has the same pattern.
  std::deque<Entry> entries_;                                 // by the grammar's regex id
  std::vector<ListState> lists_;         // by the list's id
  std::vector<std::uint64_t> key_;       // the mask being looked up
  std::vector<std::uint32_t> members_;   // the slots it selects
  std::uint64_t set_clock_ = 0;
  std::vector<LiteralState> literals_;   // by the grammar's literal id
  // The text that the literal states describe (a line, or a prefix of it), and which pairs of
  // neighbouring bytes it holds, hashed to a bit each: most literals that are not in a line are
  // ruled out by a pair without looking for them.
  std::uint64_t text_stamp_ = 0;
  std::uint64_t stamp_generation_ = 0;
  std::size_t stamp_size_ = 0;
  bool pairs_ready_ = false;
  std::array<std::uint64_t, 64> pairs_{};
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
