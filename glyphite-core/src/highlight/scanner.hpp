// The scanner: finds the leftmost match among a rule's patterns, as a regex set searched by
// position would, but searching each pattern with Oniguruma's ordinary search (which keeps its
// literal-prefix and first-byte optimisations) and keeping each pattern's result for the rest of
// the line. A match that starts at or after the position stays the pattern's answer until the
// position passes its start, and a pattern that found nothing further on the line finds nothing
// later on it, so no pattern is searched again over text it has already been searched over: a
// line costs each pattern one pass, whatever the line's length. A pattern listed after a match
// at the position itself, or that could only lose to the best match known, is not searched.
//
// The work is counted as it is done, never timed: each search costs a fixed charge, the bytes it
// passed over and the backtracking it did. Oniguruma counts backtracking only against a limit,
// so a search is first run with a low limit that is raised step by step while it runs out; each
// step that ran out is charged in full, which bounds the work of the step that finished too.
// Once the work reaches the limit set for it, searches fail, and the caller writes the rest of
// its text plain.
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
// A set search keeps a match state per pattern for the call; lists with more patterns than
// this are searched pattern by pattern on short lines too, with their kept results.
constexpr std::size_t kMaxSetPatterns = 32;

// What a search costs besides the bytes it passes over and its backtracking: the call, the
// optimiser's set-up, the match region. About as much as a few bytes of scanning.
constexpr std::uint64_t kSearchCallWork = 8;

class Scanner {
 public:
  explicit Scanner(std::size_t set_search_max_line = kSetSearchMaxLine);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // A new line: results kept for an earlier one are not used again. Within a line, the texts
  // searched all start at the line's start and differ only in length; the first and longest
  // is the line itself.
  void start_line();

  // The leftmost match of `scanner`'s patterns in `text` at or after `pos`; on a tie the earlier
  // pattern wins. `dynamic` serves the slot whose pattern has back-references. Failed when the
  // work limit is reached or a pattern runs into Oniguruma's own retry limits.
  SearchResult search(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                      std::string_view text, int pos, int& rule_id, Captures& captures);

  // Work done so far, in units of about one byte scanned or one backtracking step. A count
  // rather than a clock, so limits give the same output on every run.
  std::uint64_t work() const { return work_; }
  // Work done outside the searches that the caller counts itself.
  void charge(std::uint64_t units) { work_ += units; }
  // Searches stop once work() reaches `limit`: no search is made that could pass it.
  void set_work_limit(std::uint64_t limit) { work_limit_ = limit; }
  // A search failed because the work limit was reached (until the next start_line()).
  bool out_of_work() const { return out_of_work_; }

 private:
  // One pattern's search result on the current text: the leftmost match at or after `from`
  // starts at `start`, or (start -1) no match starts anywhere from `from` to the text's end.
  struct Entry {
    std::uint64_t generation = 0;
    std::size_t text_size = 0;
    Regex regex = nullptr;
    std::uint64_t serial = 0;  // of the resolved pattern, for the slot that has one
    bool known = false;
    bool failed = false;  // ran into Oniguruma's limits on this text
    int tried_at = -1;    // a position where the pattern was tried alone and did not match
    int from = 0;
    int start = -1;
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
  // Where a required text first occurs in the line, found once per line: a prefix of the line
  // holds it when that occurrence ends within the prefix.
  struct LiteralState {
    std::uint64_t stamp = 0;  // of the line it was looked up in
    int first = -1;
  };

  // The text becomes the line's, if it is the first searched since start_line().
  void adopt_line(std::string_view text);
  // False when `text` holds none of the texts that every match of the slot's pattern holds.
  bool may_match(const CompiledScanner::Slot& slot, std::string_view text);
  // Whether `literal` (the grammar's literal `id`) is in `text`, a prefix of the line.
  bool holds(std::string_view text, std::uint32_t id, std::string_view literal);
  // Whether the entry's kept result answers a search from `pos`.
  bool usable(const Entry& entry, bool position_bound, int pos) const;
  // Makes the entry one for `regex` on `text`, with nothing known yet, if it is not already.
  void prepare(Entry& entry, Regex regex, std::uint64_t serial, std::string_view text);
  // The leftmost match of the entry's pattern that starts from `from` to `range_end`, kept in
  // the entry, with its work counted; a miss is kept only when the range reaches the text's end.
  // `anchored`: tried at `from` alone, kept only as a match.
  SearchResult run(Entry& entry, std::string_view text, int from, int range_end, bool anchored);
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

  // The entry for the slot's pattern: the line's own, or the one for shorter texts.
  Entry& entry_for(const CompiledScanner::Slot& slot, const ResolvedPattern* dynamic, std::size_t variant,
                   std::string_view text);
  // The same for a slot whose pattern is fixed.
  Entry& static_entry(const CompiledScanner::Slot& slot, std::string_view text);

  // Results by pattern, not by pattern list: rules share patterns through their includes, and a
  // result found while one rule was on top serves every other that has the same pattern. The
  // line and the shorter texts of captures tokenized on their own have results apart, so that
  // a capture does not cost the line its results.
  std::deque<Entry> entries_;         // by the grammar's regex id, on the whole line
  std::deque<Entry> prefix_entries_;  // the same on the last shorter text
  std::vector<ListState> lists_;         // by the list's id
  std::vector<std::uint64_t> key_;       // the mask being looked up
  std::vector<std::uint32_t> members_;   // the slots it selects
  std::uint64_t set_clock_ = 0;
  std::vector<LiteralState> literals_;   // by the grammar's literal id
  // The line, and which pairs of neighbouring bytes it holds, hashed to a bit each: most
  // literals that are not in a line are ruled out by a pair without looking for them.
  std::string_view line_;
  std::uint64_t line_generation_ = 0;
  std::uint64_t line_stamp_ = 0;
  bool pairs_ready_ = false;
  std::array<std::uint64_t, 64> pairs_{};
  std::unordered_map<std::uint64_t, Entry> dynamic_entries_;  // by resolved pattern, variant and text
  std::size_t set_search_max_line_;
  std::uint64_t generation_ = 1;
  std::uint64_t work_ = 0;
  std::uint64_t work_limit_ = ~std::uint64_t{0};
  bool out_of_work_ = false;
  OwnedMatchParam match_param_;
  OwnedMatchParam set_param_;  // the low retry limit of set searches
  std::vector<std::pair<std::size_t, Entry*>> pending_;
  std::vector<std::pair<std::size_t, Entry*>> failed_;
  std::vector<OnigMatchParamStruct*> match_params_;  // one per pattern of the largest set
};

}  // namespace glyphite::highlight
