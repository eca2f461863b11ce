#include "highlight/scanner.hpp"

#include <algorithm>
#include <atomic>

#include <oniguruma.h>
#include <string>
#include <cstdlib>

namespace glyphite::highlight {

namespace {

// Oniguruma's limits on backtracking: at one start, and over one search. A pattern that runs
// into them is searched only as far as the other patterns' best match for the rest of the
// text, or fails the search if there is none.
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
constexpr unsigned long kRetryLimitInSearch = 10'000'000;
// A search is first allowed this much backtracking, then `kRetryStep` times more at each step
// while it runs out, up to Oniguruma's limits above.
constexpr std::uint64_t kFirstRetryLimit = 256;
constexpr std::uint64_t kRetryStep = 8;
// The unit of work is about the time of one start tried (some tens of nanoseconds); a
// backtracking step takes a sixteenth of that.
constexpr std::uint64_t kRetriesPerUnit = 16;

// Lines differ in which patterns they may match; a list keeps this many sets at most, since
// each set holds a match region per pattern.
constexpr std::size_t kMaxSetsPerList = 4;

// A byte pair's bit in the scanner's per-line pair filter.
unsigned pair_hash(unsigned char a, unsigned char b) { return (a * 67u + b) & 4095u; }

std::size_t variant_index(bool allow_a, bool allow_g) { return (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u); }

bool is_retry_limit(int code) {
  return code == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || code == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER;
}

}  // namespace

ResolvedPattern::ResolvedPattern(std::string source) : source_(std::move(source)) {
  static std::atomic<std::uint64_t> next{1};
  serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

Regex ResolvedPattern::variant(bool anchored, bool allow_a, bool allow_g) {
  std::size_t index = anchored ? variant_index(allow_a, allow_g) : 0;
  if (!compiled_[index]) {
    compiled_[index] = true;
    regexes_[index] = compile_regex(anchored ? resolve_anchors(source_, allow_a, allow_g) : source_);
  }
  return regexes_[index].get();
}

Scanner::Scanner(std::size_t set_search_max_line) : set_search_max_line_(set_search_max_line) {
  match_param_.reset(onig_new_match_param());
  if (match_param_) {
    onig_initialize_match_param(match_param_.get());
    onig_set_retry_limit_in_match_of_match_param(match_param_.get(), kRetryLimitInMatch);
    onig_set_retry_limit_in_search_of_match_param(match_param_.get(), kRetryLimitInSearch);
  }
  // A set search that needs more backtracking than a search's first step is left to the
  // search pattern by pattern, which counts it.
  set_param_.reset(onig_new_match_param());
  if (set_param_) {
    onig_initialize_match_param(set_param_.get());
    onig_set_retry_limit_in_match_of_match_param(set_param_.get(), kFirstRetryLimit);
    onig_set_retry_limit_in_search_of_match_param(set_param_.get(), kFirstRetryLimit);
  }
}

void Scanner::start_line() {
  ++generation_;
  out_of_work_ = false;
  // Resolved patterns come and go with their frames; the results of gone ones are dropped now
  // and then rather than kept for ever.
  if (dynamic_entries_.size() > 256) dynamic_entries_.clear();
}

void Scanner::adopt_line(std::string_view text) {
  if (line_generation_ == generation_ && text.size() <= line_.size()) return;
  line_generation_ = generation_;
  line_ = text;
  ++line_stamp_;
  pairs_ready_ = false;
}

Scanner::Entry& Scanner::entry_for(const CompiledScanner::Slot& slot, const ResolvedPattern* dynamic,
                                   std::size_t variant, std::string_view text) {
  const bool whole = text.size() == line_.size();
  if (slot.dynamic) return dynamic_entries_[(dynamic->serial() * 4 + variant) * 2 + (whole ? 1 : 0)];
  return static_entry(slot, text);
}

Scanner::Entry& Scanner::static_entry(const CompiledScanner::Slot& slot, std::string_view text) {
  std::deque<Entry>& entries = text.size() == line_.size() ? entries_ : prefix_entries_;
  if (entries.size() <= slot.regex_id) entries.resize(slot.regex_id + 1);
  return entries[slot.regex_id];
}

void Scanner::prepare(Entry& entry, Regex regex, std::uint64_t serial, std::string_view text) {
  if (entry.generation == generation_ && entry.text_size == text.size() && entry.regex == regex &&
      entry.serial == serial) {
    return;
  }
  entry.generation = generation_;
  entry.text_size = text.size();
  entry.regex = regex;
  entry.serial = serial;
  entry.known = false;
  entry.failed = false;
  entry.tried_at = -1;
}

bool Scanner::usable(const Entry& entry, bool position_bound, int pos) const {
  if (!entry.known || entry.failed || entry.from > pos) return false;
  // \G stands for where the search started, so such a result holds for that position only.
  if (position_bound && entry.from != pos) return false;
  return entry.start < 0 || entry.start >= pos;
}

SearchResult Scanner::run(Entry& entry, std::string_view text, int from, int range_end, bool anchored) {
  if (!entry.region) entry.region.reset(onig_region_new());
  const int length = static_cast<int>(text.size());
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  std::uint64_t allowed = kFirstRetryLimit;
  while (true) {
    if (work_ >= work_limit_) {
      out_of_work_ = true;
      return SearchResult::Failed;
    }
    // The last step has Oniguruma's own limits, so a search that needs them fails as it would
    // have at once; none is allowed more backtracking than the work left, so that a search
    // runs out of work exactly when its work would pass the limit.
    const std::uint64_t cap = anchored ? kRetryLimitInMatch : kRetryLimitInSearch;
    std::uint64_t limit = std::min(allowed, cap);
    const std::uint64_t left = (work_limit_ - work_) * kRetriesPerUnit;
    const bool by_work = limit > left;
    if (by_work) limit = left;
    int found = ONIG_MISMATCH;
    if (anchored) {
      if (match_param_) {
        onig_set_retry_limit_in_search_of_match_param(match_param_.get(), static_cast<unsigned long>(limit));
        found = onig_match_with_param(entry.regex, begin, end, begin + from, entry.region.get(), ONIG_OPTION_NONE,
                                      match_param_.get());
      } else {
        found = onig_match(entry.regex, begin, end, begin + from, entry.region.get(), ONIG_OPTION_NONE);
      }
      if (found >= 0 || found == ONIG_MISMATCH) {
        work_ += kSearchCallWork;
        if (found >= 0) {
          entry.known = true;
          entry.from = from;
          entry.start = from;
          return SearchResult::Match;
        }
        entry.tried_at = from;
        return SearchResult::NoMatch;
      }
    } else if (match_param_) {
      onig_set_retry_limit_in_search_of_match_param(match_param_.get(), static_cast<unsigned long>(limit));
      found = onig_search_with_param(entry.regex, begin, end, begin + from, begin + range_end, entry.region.get(),
                                     ONIG_OPTION_NONE, match_param_.get());
    } else {
      found = onig_search(entry.regex, begin, end, begin + from, begin + range_end, entry.region.get(),
                          ONIG_OPTION_NONE);
    }
    if (found >= 0 || found == ONIG_MISMATCH) {
      const int stop = found >= 0 ? found : range_end;
      work_ += kSearchCallWork + static_cast<std::uint64_t>(stop - from);
      // A ranged search is kept only as a match: it may miss one that starts inside the range
      // but needs text past it, and proves nothing about the rest of the text.
      entry.known = found >= 0 || range_end == length;
      entry.from = from;
      entry.start = found >= 0 ? found : -1;
      return found >= 0 ? SearchResult::Match : SearchResult::NoMatch;
    }
    if (!is_retry_limit(found)) {
      work_ += kSearchCallWork;
      return SearchResult::Failed;
    }
    // Ran out: at least `limit` steps were taken.
    work_ += kSearchCallWork + limit / kRetriesPerUnit;
    if (by_work) {
      out_of_work_ = true;
      return SearchResult::Failed;
    }
    // One start ran into the limit at one start, or the last step ran into the limit of a search.
    if ((found == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER && limit >= kRetryLimitInMatch) || limit >= cap) {
      return SearchResult::Failed;
    }
    allowed = limit * kRetryStep;
  }
}

SearchResult Scanner::search(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                             std::string_view text, int pos, int& rule_id, Captures& captures) {
  adopt_line(text);
  if (out_of_work_ || work_ >= work_limit_) {
    out_of_work_ = true;
    return SearchResult::Failed;
  }
  if (text.size() <= set_search_max_line_ && scanner.slots.size() <= kMaxSetPatterns) {
    SearchResult r = search_set(scanner, dynamic, allow_a, allow_g, text, pos, rule_id, captures);
    if (r != SearchResult::Failed || out_of_work_) return r;
  }
  return search_each(scanner, dynamic, allow_a, allow_g, text, pos, rule_id, captures);
}

bool Scanner::holds(std::string_view text, std::uint32_t id, std::string_view literal) {
  if (literals_.size() <= id) literals_.resize(id + 1);
  LiteralState& state = literals_[id];
  if (state.stamp != line_stamp_) {
    state.stamp = line_stamp_;
    state.first = -1;
    bool possible = true;
    if (literal.size() >= 2) {
      if (!pairs_ready_) {
        // Made on the first literal of two or more bytes looked up in this line.
        pairs_ready_ = true;
        pairs_.fill(0);
        const auto* t = reinterpret_cast<const unsigned char*>(line_.data());
        for (std::size_t i = 1; i < line_.size(); ++i) {
          const unsigned h = pair_hash(t[i - 1], t[i]);
          pairs_[h >> 6] |= std::uint64_t{1} << (h & 63);
        }
      }
      const auto* bytes = reinterpret_cast<const unsigned char*>(literal.data());
      for (std::size_t i = 1; i < literal.size() && possible; ++i) {
        const unsigned h = pair_hash(bytes[i - 1], bytes[i]);
        possible = pairs_[h >> 6] >> (h & 63) & 1;
      }
    }
    if (possible) {
      const std::size_t at = line_.find(literal);
      if (at != std::string_view::npos) state.first = static_cast<int>(at);
    }
  }
  return state.first >= 0 && static_cast<std::size_t>(state.first) + literal.size() <= text.size();
}

bool Scanner::may_match(const CompiledScanner::Slot& slot, std::string_view text) {
  if (!slot.required) return true;
  const RequiredLiterals& required = *slot.required;
  for (std::size_t k = 0; k < required.ids.size(); ++k) {
    if (holds(text, required.ids[k], required.texts[k])) return true;
  }
  return false;
}

template <typename SetT>
void Scanner::build_set(SetT& entry, const CompiledScanner& scanner, Regex dynamic,
                        const std::vector<std::uint32_t>* only) {
  entry.built = true;
  std::vector<OnigRegex> regexes;
  const std::size_t count = only ? only->size() : scanner.slots.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = only ? (*only)[k] : k;
    const auto& slot = scanner.slots[i];
    OnigRegex regex = slot.dynamic ? dynamic : slot.regex;
    if (!regex) continue;
    regexes.push_back(regex);
    entry.slots.push_back(i);
  }
  if (regexes.empty()) return;
  OnigRegSet* made = nullptr;
  if (onig_regset_new(&made, static_cast<int>(regexes.size()), regexes.data()) == ONIG_NORMAL) {
    entry.set.reset(made);
  } else {
    entry.slots.clear();
  }
  if (match_params_.size() < regexes.size()) match_params_.resize(regexes.size(), match_param_.get());
}

Scanner::ListState& Scanner::list_state(const CompiledScanner& scanner) {
  if (lists_.size() <= scanner.id) lists_.resize(scanner.id + 1);
  ListState& list = lists_[scanner.id];
  if (list.ready) return list;
  list.ready = true;
  for (std::size_t i = 0; i < scanner.slots.size(); ++i) {
    const auto& slot = scanner.slots[i];
    // A \G pattern's result holds only for the position it was searched from: it stays in
    // the set, which tries it where it can match.
    const bool alone = slot.required && slot.required->leading && !slot.position_bound;
    if (alone) {
      list.alone.push_back(static_cast<std::uint32_t>(i));
    } else {
      list.in_set.push_back(static_cast<std::uint32_t>(i));
      if (slot.required) list.filtered = true;
      if (slot.position_bound) list.position_bound = true;
    }
  }
  list.always.assign((list.in_set.size() + 63) / 64, 0);
  for (std::size_t k = 0; k < list.in_set.size(); ++k) {
    const RequiredLiterals* required = scanner.slots[list.in_set[k]].required;
    if (!required) {
      list.always[k / 64] |= std::uint64_t{1} << (k % 64);
      continue;
    }
    for (std::size_t n = 0; n < required->ids.size(); ++n) {
      const std::uint32_t id = required->ids[n];
      if (literals_.size() <= id) literals_.resize(id + 1);
      list.needs.push_back({id, static_cast<std::uint32_t>(k), &required->texts[n]});
    }
  }
  list.sets.reserve(list.filtered ? kMaxSetsPerList : 1);
  return list;
}

void Scanner::choose_set(ListState& list, const CompiledScanner& scanner, std::string_view text) {
  list.set_searched = false;
  if (list.in_set.empty()) {
    list.current = -1;
    return;
  }
  key_ = list.always;
  if (list.filtered) {
    for (const auto& need : list.needs) {
      const std::uint64_t bit = std::uint64_t{1} << (need.bit % 64);
      if (key_[need.bit / 64] & bit) continue;  // another of its texts is there
      if (holds(text, need.literal_id, *need.text)) key_[need.bit / 64] |= bit;
    }
  }
  int found = -1;
  int oldest = -1;
  for (std::size_t k = 0; k < list.sets.size(); ++k) {
    if (list.sets[k].key == key_) {
      found = static_cast<int>(k);
      break;
    }
    if (oldest < 0 || list.sets[k].used < list.sets[static_cast<std::size_t>(oldest)].used) oldest = static_cast<int>(k);
  }
  if (found < 0) {
    if (list.sets.size() < kMaxSetsPerList) {
      list.sets.emplace_back();
      found = static_cast<int>(list.sets.size()) - 1;
    } else {
      found = oldest;
    }
    MaskedSet& made = list.sets[static_cast<std::size_t>(found)];
    made.key = key_;
    made.set.set.reset();
    made.set.slots.clear();
    members_.clear();
    for (std::size_t k = 0; k < list.in_set.size(); ++k) {
      if (key_[k / 64] >> (k % 64) & 1) members_.push_back(list.in_set[k]);
    }
    build_set(made.set, scanner, nullptr, &members_);
  }
  list.sets[static_cast<std::size_t>(found)].used = ++set_clock_;
  list.current = found;
}

int Scanner::search_regset(OnigRegSetStruct* set, std::size_t patterns, std::string_view text, int pos,
                           int& match_pos) {
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  // A set search backtracks little (see set_param_) on a short line, so it passes the work limit
  // by little if at all; the caller stops once it has.
  if (match_params_.size() < patterns) match_params_.resize(patterns, set_param_.get());
  int index = set_param_ ? onig_regset_search_with_param(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                         ONIG_OPTION_NONE, match_params_.data(), &match_pos)
                         : onig_regset_search(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                              ONIG_OPTION_NONE, &match_pos);
  const int stop = index >= 0 ? match_pos : static_cast<int>(text.size());
  work_ += kSearchCallWork + static_cast<std::uint64_t>(patterns) * (1 + static_cast<std::uint64_t>(stop - pos));
  return index;
}

SearchResult Scanner::search_set(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                                 std::string_view text, int pos, int& rule_id, Captures& captures) {

  // The best match of the patterns searched one by one: its start, its slot, where it is kept.
  int best = -1;
  std::size_t best_slot = 0;
  const OnigRegion* best_region = nullptr;

  OnigRegSet* set = nullptr;
  const std::vector<std::size_t>* slots = nullptr;
  if (scanner.has_dynamic && dynamic) {
    auto& entry = dynamic->sets_[variant_index(allow_a, allow_g)];
    if (!entry.built) build_set(entry, scanner, dynamic->variant(scanner.dynamic_needs_anchor_variant, allow_a, allow_g));
    set = entry.set.get();
    slots = &entry.slots;
    if (!set && !slots->empty()) return SearchResult::Failed;  // no set: the patterns are searched one by one
  } else {
    ListState& list = list_state(scanner);
    if (list.generation != generation_ || list.text_size != text.size()) {
      list.generation = generation_;
      list.text_size = text.size();
      list.live.clear();
      for (std::uint32_t i : list.alone) {
        if (may_match(scanner.slots[i], text)) list.live.push_back(i);
      }
      choose_set(list, scanner, text);
    }
    // A kept result serves while its match starts at or after the position; a pattern known
    // to have nothing more in the text leaves the text's list. (These have no \G: see
    // list_state.)
    std::size_t kept = 0;
    for (std::size_t k = 0; k < list.live.size(); ++k) {
      const std::uint32_t i = list.live[k];
      const auto& slot = scanner.slots[i];
      Entry& entry = static_entry(slot, text);
      prepare(entry, slot.regex, 0, text);
      if (!usable(entry, false, pos) && run(entry, text, pos, static_cast<int>(text.size()), false) == SearchResult::Failed) {
        return SearchResult::Failed;
      }
      if (entry.start < 0) continue;  // nothing further in this text
      list.live[kept++] = i;
      if (best < 0 || entry.start < best) {
        best = entry.start;
        best_slot = i;
        best_region = entry.region.get();
      }
    }
    list.live.resize(kept);
    if (list.current >= 0) {
      Set& in_set = list.sets[static_cast<std::size_t>(list.current)].set;
      if (!in_set.set) {
        if (!in_set.slots.empty()) return SearchResult::Failed;  // no set could be made
      } else {
        // Oniguruma's ranged search only sees a start whose required text fits before the
        // range's end, so the set is searched to the end of the text and its result kept.
        const bool set_usable = list.set_searched && list.set_from <= pos &&
                            (list.position_bound ? list.set_from == pos : list.set_start < 0 || list.set_start >= pos);
        if (!set_usable) {
          int match_pos = 0;
          int index = search_regset(in_set.set.get(), in_set.slots.size(), text, pos, match_pos);
          if (index < 0 && index != ONIG_MISMATCH) return SearchResult::Failed;
          list.set_searched = true;
          list.set_from = pos;
          list.set_start = index >= 0 ? match_pos : -1;
          list.set_index = index;
        }
        if (list.set_start >= 0) {
          const std::size_t slot = in_set.slots[static_cast<std::size_t>(list.set_index)];
          if (best < 0 || list.set_start < best || (list.set_start == best && slot < best_slot)) {
            best = list.set_start;
            best_slot = slot;
            best_region = onig_regset_get_region(in_set.set.get(), list.set_index);
          }
        }
      }
    }
  }

  if (set) {
    int match_pos = 0;
    int index = search_regset(set, slots->size(), text, pos, match_pos);
    if (index == ONIG_MISMATCH) return SearchResult::NoMatch;
    if (index < 0) return SearchResult::Failed;
    best = match_pos;
    best_slot = (*slots)[static_cast<std::size_t>(index)];
    best_region = onig_regset_get_region(set, index);
  }
  if (best < 0) return SearchResult::NoMatch;
  captures.resize(static_cast<std::size_t>(best_region->num_regs));
  for (int i = 0; i < best_region->num_regs; ++i) {
    captures[static_cast<std::size_t>(i)] = {best_region->beg[i], best_region->end[i]};
  }
  rule_id = scanner.slots[best_slot].rule_id;
  return SearchResult::Match;
}

SearchResult Scanner::search_each(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                                  std::string_view text, int pos, int& rule_id, Captures& captures) {
  int best = -1;
  std::size_t best_slot = 0;
  Entry* best_entry = nullptr;
  auto consider = [&](std::size_t i, Entry& entry) {
    if (entry.start >= 0 && (best < 0 || entry.start < best || (entry.start == best && i < best_slot))) {
      best = entry.start;
      best_slot = i;
      best_entry = &entry;
    }
  };

  const int length = static_cast<int>(text.size());
  // First the kept results, which cost nothing and bound the searches that follow.
  pending_.clear();
  failed_.clear();
  for (std::size_t i = 0; i < scanner.slots.size(); ++i) {
    const auto& slot = scanner.slots[i];
    Regex regex = slot.regex;
    if (slot.dynamic) regex = dynamic ? dynamic->variant(scanner.dynamic_needs_anchor_variant, allow_a, allow_g) : nullptr;
    if (!regex) continue;
    Entry& entry = entry_for(slot, dynamic, variant_index(allow_a, allow_g), text);
    prepare(entry, regex, slot.dynamic ? dynamic->serial() : 0, text);
    if (!entry.known && !may_match(slot, text)) {
      // A text without any of the texts that every match holds is a miss over all of it.
      entry.known = true;
      entry.from = 0;
      entry.start = -1;
    }
    if (usable(entry, slot.position_bound, pos)) {
      consider(i, entry);
    } else {
      pending_.push_back({i, &entry});
    }
  }

  // Tokens mostly follow one another: when no kept match starts at the position, each pattern
  // is first tried there alone, and the first that matches wins without any search, which
  // would run on to a later match that is then mostly passed over.
  if (best != pos) {
    for (auto [i, entry] : pending_) {
      if (entry->failed || usable(*entry, scanner.slots[i].position_bound, pos)) continue;
      const SearchResult r = run(*entry, text, pos, pos, true);
      if (r == SearchResult::Match) {
        consider(i, *entry);
        break;
      }
      if (r == SearchResult::Failed) {
        if (out_of_work_) return SearchResult::Failed;
        entry->failed = true;
      }
    }
  }

  // Then, in list order, each pattern that could still win, searched to the end of the text:
  // its result serves the positions after this one too. One that matches at the position
  // leaves the patterns after it nothing to win, and one that was tried there needs a search
  // only for a later start.
  for (auto [i, entry] : pending_) {
    if (best >= 0 && (i < best_slot ? best : best - 1) < pos) continue;
    if (best == pos && entry->tried_at == pos && !usable(*entry, scanner.slots[i].position_bound, pos)) continue;
    if (usable(*entry, scanner.slots[i].position_bound, pos)) {  // the same pattern twice in the list
      consider(i, *entry);
      continue;
    }
    if (!entry->failed) {
      if (run(*entry, text, pos, length, false) != SearchResult::Failed) {
        consider(i, *entry);
        continue;
      }
      if (out_of_work_) return SearchResult::Failed;
      // Ran into Oniguruma's limits: for the rest of this text the pattern is searched only as
      // far as the others' best match, never over the whole rest of the line.
      entry->failed = true;
    }
    failed_.push_back({i, entry});
  }

  // A pattern that ran into the limits is searched up to the others' best match only: a set
  // searched by position would not have looked further. With no best there is no bound.
  for (auto [i, entry] : failed_) {
    if (best < 0) return SearchResult::Failed;
    const int last = i < best_slot ? best : best - 1;
    if (last < pos) continue;
    // Oniguruma's ranged search sees a start only when the text its optimiser looks for fits
    // before the range's end, so the range reaches well past the best start.
    if (last == pos && entry->tried_at == pos) continue;
    if (run(*entry, text, pos, std::min(last + 257, length), false) == SearchResult::Failed) {
      return SearchResult::Failed;
    }
    if (entry->start > last) entry->known = false;  // found past the range that was wanted
    consider(i, *entry);
  }
  if (best < 0) return SearchResult::NoMatch;

  const OnigRegion* region = best_entry->region.get();
  captures.resize(static_cast<std::size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) captures[static_cast<std::size_t>(i)] = {region->beg[i], region->end[i]};
  rule_id = scanner.slots[best_slot].rule_id;
  return SearchResult::Match;
}

}  // namespace glyphite::highlight
