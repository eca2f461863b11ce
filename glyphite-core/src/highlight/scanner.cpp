#include "highlight/scanner.hpp"

#include <algorithm>
#include <atomic>

#include <oniguruma.h>
#include <string>
#include <cstdlib>

namespace glyphite::highlight {

namespace {

// Limits on Oniguruma's backtracking, so that one pattern cannot hang a line.
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
constexpr unsigned long kRetryLimitInSearch = 10'000'000;

// Lines differ in which patterns they may match; a list keeps this many sets at most, since
// each set holds a match region per pattern.
constexpr std::size_t kMaxSetsPerList = 4;

// A byte pair's bit in the scanner's per-text pair filter.
unsigned pair_hash(unsigned char a, unsigned char b) { return (a * 67u + b) & 4095u; }

// Up to this many starts before the best match so far are tried one by one rather than searched.
constexpr int kAnchoredWindow = 32;

std::size_t variant_index(bool allow_a, bool allow_g) { return (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u); }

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
}

void Scanner::start_line() {
  ++generation_;
  // Resolved patterns come and go with their frames; the results of gone ones are dropped now
  // and then rather than kept for ever.
  if (dynamic_entries_.size() > 256) dynamic_entries_.clear();
}

Scanner::Entry& Scanner::entry_for(const CompiledScanner::Slot& slot, const ResolvedPattern* dynamic,
                                   std::size_t variant) {
  if (slot.dynamic) return dynamic_entries_[dynamic->serial() * 4 + variant];
  return static_entry(slot);
}

Scanner::Entry& Scanner::static_entry(const CompiledScanner::Slot& slot) {
  if (entries_.size() <= slot.regex_id) entries_.resize(slot.regex_id + 1);
  return entries_[slot.regex_id];
}

SearchResult Scanner::run(Entry& entry, std::string_view text, int from, int range_end) {
  if (!entry.region) entry.region.reset(onig_region_new());
  const int length = static_cast<int>(text.size());
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  int found = match_param_ ? onig_search_with_param(entry.regex, begin, end, begin + from, begin + range_end,
                                                    entry.region.get(), ONIG_OPTION_NONE, match_param_.get())
                           : onig_search(entry.regex, begin, end, begin + from, begin + range_end, entry.region.get(),
                                         ONIG_OPTION_NONE);
  if (found >= 0) {
    entry.start = found;
    work_ += 1 + static_cast<std::uint64_t>(found - from);
    return SearchResult::Match;
  }
  work_ += 1 + static_cast<std::uint64_t>(range_end - from);
  if (found == ONIG_MISMATCH) {
    // A ranged search may miss a match that starts inside the range but needs text past it,
    // so only a search to the end proves there is none.
    if (range_end == length) entry.to = length;
    return SearchResult::NoMatch;
  }
  // Ran into the retry limit: for the rest of this text the pattern is searched only as far as
  // the other patterns' best match, never over the whole rest of the line.
  entry.failed = true;
  return SearchResult::Failed;
}

SearchResult Scanner::run_at(Entry& entry, std::string_view text, int from, int last) {
  if (!entry.region) entry.region.reset(onig_region_new());
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  for (int at = from; at <= last; ++at) {
    // Only where a character starts, as a search tries.
    if (at < static_cast<int>(text.size()) && (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) & 0xC0) == 0x80) {
      continue;
    }
    int found = match_param_ ? onig_match_with_param(entry.regex, begin, end, begin + at, entry.region.get(),
                                                     ONIG_OPTION_NONE, match_param_.get())
                             : onig_match(entry.regex, begin, end, begin + at, entry.region.get(), ONIG_OPTION_NONE);
    work_ += 2;  // as a search that covers one byte
    if (found >= 0) {
      entry.start = at;
      return SearchResult::Match;
    }
    if (found != ONIG_MISMATCH) {
      entry.failed = true;
      entry.to = at - 1;
      return SearchResult::Failed;
    }
  }
  entry.to = last;
  return SearchResult::NoMatch;
}

SearchResult Scanner::search(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                             std::string_view text, int pos, int& rule_id, Captures& captures) {
  if (text.size() <= set_search_max_line_) {
    SearchResult r = search_set(scanner, dynamic, allow_a, allow_g, text, pos, rule_id, captures);
    if (r != SearchResult::Failed) return r;
  }
  return search_each(scanner, dynamic, allow_a, allow_g, text, pos, rule_id, captures);
}

void Scanner::describe_text(std::string_view text) {
  if (text_stamp_ != 0 && stamp_generation_ == generation_ && stamp_size_ == text.size()) return;
  ++text_stamp_;
  stamp_generation_ = generation_;
  stamp_size_ = text.size();
  pairs_ready_ = false;
}

bool Scanner::holds(std::string_view text, std::string_view literal) {
  if (literal.size() < 2) return text.find(literal) != std::string_view::npos;
  if (!pairs_ready_) {
    // Made on the first literal of two or more bytes looked up in this text.
    pairs_ready_ = true;
    pairs_.fill(0);
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 1; i < text.size(); ++i) {
      const unsigned h = pair_hash(t[i - 1], t[i]);
      pairs_[h >> 6] |= std::uint64_t{1} << (h & 63);
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(literal.data());
  for (std::size_t i = 1; i < literal.size(); ++i) {
    const unsigned h = pair_hash(bytes[i - 1], bytes[i]);
    if (!(pairs_[h >> 6] >> (h & 63) & 1)) return false;
  }
  return text.find(literal) != std::string_view::npos;
}

bool Scanner::may_match(const CompiledScanner::Slot& slot, std::string_view text) {
  if (!slot.required) return true;
  describe_text(text);
  const RequiredLiterals& required = *slot.required;
  for (std::size_t k = 0; k < required.ids.size(); ++k) {
    std::uint32_t id = required.ids[k];
    if (literals_.size() <= id) literals_.resize(id + 1);
    LiteralState& state = literals_[id];
    if (state.stamp != text_stamp_) {
      state.stamp = text_stamp_;
      state.present = holds(text, required.texts[k]);
    }
    if (state.present) return true;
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
    describe_text(text);
    for (const auto& need : list.needs) {
      const std::uint64_t bit = std::uint64_t{1} << (need.bit % 64);
      if (key_[need.bit / 64] & bit) continue;  // another of its texts is there
      LiteralState& state = literals_[need.literal_id];
      if (state.stamp != text_stamp_) {
        state.stamp = text_stamp_;
        state.present = holds(text, *need.text);
      }
      if (state.present) key_[need.bit / 64] |= bit;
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
  int index = match_param_ ? onig_regset_search_with_param(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                           ONIG_OPTION_NONE, match_params_.data(), &match_pos)
                           : onig_regset_search(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                ONIG_OPTION_NONE, &match_pos);
  const int stop = index >= 0 ? match_pos : static_cast<int>(text.size());
  work_ += static_cast<std::uint64_t>(patterns) * (1 + static_cast<std::uint64_t>(stop - pos));
  return index;
}

SearchResult Scanner::search_set(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                                 std::string_view text, int pos, int& rule_id, Captures& captures) {
  const int length = static_cast<int>(text.size());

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
    // to have nothing more in the text leaves the text's list.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < list.live.size(); ++k) {
      const std::uint32_t i = list.live[k];
      const auto& slot = scanner.slots[i];
      Entry& entry = static_entry(slot);
      if (entry.generation != generation_ || entry.text_size != text.size() || entry.regex != slot.regex ||
          entry.serial != 0) {
        entry.generation = generation_;
        entry.text_size = text.size();
        entry.regex = slot.regex;
        entry.serial = 0;
        entry.failed = false;
        entry.from = pos;
        entry.start = -1;
        entry.to = pos - 1;
      } else if (entry.from > pos || (entry.start >= 0 && entry.start < pos) || (entry.start < 0 && entry.to < pos - 1)) {
        entry.from = pos;
        entry.start = -1;
        entry.to = pos - 1;
      }
      if (entry.start < 0 && entry.to < length) {
        // One that ran into the retry limit on this text is left to the search pattern by
        // pattern, which bounds it by the others' best match.
        if (entry.failed || run(entry, text, entry.to + 1, length) == SearchResult::Failed) return SearchResult::Failed;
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
        const bool usable = list.set_searched && list.set_from <= pos &&
                            (list.position_bound ? list.set_from == pos : list.set_start < 0 || list.set_start >= pos);
        if (!usable) {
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

// Looks for the slot's match from where its kept result ends, as far as `last` at least. A few
// starts before the others' best match are tried one by one with an anchored match, since a
// search would go on past them to a match that loses anyway; a pattern that ran into the retry
// limit is searched only a little past the best match.
SearchResult Scanner::look(const CompiledScanner::Slot& slot, Entry& entry, std::string_view text, int pos, int last,
                           bool bounded) {
  const int length = static_cast<int>(text.size());
  // \G stands for where the search starts, so such a pattern is always searched from `pos`.
  if (slot.position_bound) entry.to = pos - 1;
  const int from = entry.to + 1;
  if (bounded && (slot.position_bound ? last == pos : last - from < kAnchoredWindow)) {
    return run_at(entry, text, from, last);
  }
  // Oniguruma's ranged search sees a start only when the text its optimiser looks for fits
  // before the range's end, so the range reaches well past the best start.
  if (entry.failed) return run(entry, text, from, std::min(last + 257, length));
  return run(entry, text, from, length);
}

SearchResult Scanner::search_each(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                                  std::string_view text, int pos, int& rule_id, Captures& captures) {
  const int length = static_cast<int>(text.size());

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
  // The last start worth searching for slot `i`: a later find would lose to the best so far.
  auto last_wanted = [&](std::size_t i) { return best < 0 ? length : (i < best_slot ? best : best - 1); };

  // First the kept results, which cost nothing and bound the searches that follow.
  pending_.clear();
  for (std::size_t i = 0; i < scanner.slots.size(); ++i) {
    const auto& slot = scanner.slots[i];
    Regex regex = slot.regex;
    if (slot.dynamic) regex = dynamic ? dynamic->variant(scanner.dynamic_needs_anchor_variant, allow_a, allow_g) : nullptr;
    if (!regex) continue;
    Entry& entry = entry_for(slot, dynamic, variant_index(allow_a, allow_g));
    std::uint64_t serial = slot.dynamic ? dynamic->serial() : 0;
    if (entry.generation != generation_ || entry.text_size != text.size() || entry.regex != regex ||
        entry.serial != serial) {
      entry.generation = generation_;
      entry.text_size = text.size();
      entry.regex = regex;
      entry.serial = serial;
      entry.failed = false;
      entry.from = pos;
      entry.start = -1;
      entry.to = pos - 1;
      // A line without any of the texts that every match holds is a miss over the whole text.
      if (!may_match(slot, text)) {
        entry.from = 0;
        entry.to = length;
      }
    } else if (entry.from > pos || (slot.position_bound && entry.from != pos) ||
               (entry.start >= 0 && entry.start < pos) || (entry.start < 0 && entry.to < pos - 1)) {
      // Known only for another start (\G), or for a stretch the position has passed.
      entry.from = pos;
      entry.start = -1;
      entry.to = pos - 1;
    }
    if (entry.start >= 0) {
      consider(i, entry);
    } else if (entry.to < length) {
      pending_.push_back({i, &entry});
    }
  }

  // Tokens mostly follow one another: when no kept match starts at the position, each pattern
  // is first tried there alone, and the first that matches wins without any search, which
  // would run on to a later match that is then mostly passed over.
  if (best != pos) {
    for (auto [i, entry] : pending_) {
      if (entry->start >= 0 || entry->failed || entry->to >= pos) continue;
      if (scanner.slots[i].position_bound) entry->to = pos - 1;
      if (run_at(*entry, text, pos, pos) == SearchResult::Match) {
        consider(i, *entry);
        break;
      }
    }
  }

  // Then each pattern not known far enough, searched only as far as it could still win.
  failed_.clear();
  for (auto [i, entry] : pending_) {
    if (entry->start >= 0) {  // the same pattern twice in the list, found for the first
      consider(i, *entry);
      continue;
    }
    if (entry->failed) {
      failed_.push_back({i, entry});
      continue;
    }
    const int last = last_wanted(i);
    if (entry->to >= last) continue;
    SearchResult r = look(scanner.slots[i], *entry, text, pos, last, best >= 0);
    if (r == SearchResult::Failed) {
      failed_.push_back({i, entry});
      continue;
    }
    consider(i, *entry);
  }

  // A pattern that ran into the retry limit is searched up to the others' best match only: a
  // set searched by position would not have looked further. With no best there is no bound.
  for (auto [i, entry] : failed_) {
    if (best < 0) return SearchResult::Failed;
    if (entry->start >= 0) {
      consider(i, *entry);
      continue;
    }
    const int last = last_wanted(i);
    if (entry->to >= last) continue;
    if (look(scanner.slots[i], *entry, text, pos, last, true) == SearchResult::Failed) return SearchResult::Failed;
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
