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
constexpr std::size_t kMaxSetsPerList = 8;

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

bool Scanner::may_match(const CompiledScanner::Slot& slot, std::string_view text) {
  if (!slot.required) return true;
  const RequiredLiterals& required = *slot.required;
  for (std::size_t k = 0; k < required.ids.size(); ++k) {
    std::uint32_t id = required.ids[k];
    if (literals_.size() <= id) literals_.resize(id + 1);
    LiteralState& state = literals_[id];
    if (state.generation != generation_ || state.text_size != text.size()) {
      state.generation = generation_;
      state.text_size = text.size();
      state.present = text.find(required.texts[k]) != std::string_view::npos;
    }
    if (state.present) return true;
  }
  return false;
}

template <typename SetT>
void Scanner::build_set(SetT& entry, const CompiledScanner& scanner, Regex dynamic, const std::string* mask) {
  entry.built = true;
  std::vector<OnigRegex> regexes;
  for (std::size_t i = 0; i < scanner.slots.size(); ++i) {
    if (mask && (*mask)[i] == '0') continue;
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

SearchResult Scanner::search_set(const CompiledScanner& scanner, ResolvedPattern* dynamic, bool allow_a, bool allow_g,
                                 std::string_view text, int pos, int& rule_id, Captures& captures) {
  OnigRegSet* set = nullptr;
  const std::vector<std::size_t>* slots = nullptr;
  if (scanner.has_dynamic && dynamic) {
    auto& entry = dynamic->sets_[variant_index(allow_a, allow_g)];
    if (!entry.built) build_set(entry, scanner, dynamic->variant(scanner.dynamic_needs_anchor_variant, allow_a, allow_g));
    set = entry.set.get();
    slots = &entry.slots;
  } else {
    // The line decides which patterns are in the set: one that cannot match anywhere on it
    // is not tried at every position.
    auto& list = sets_[&scanner];
    if (!list.current || list.generation != generation_ || list.text_size != text.size()) {
      mask_.assign(scanner.slots.size(), '1');
      for (std::size_t i = 0; i < scanner.slots.size(); ++i) {
        if (!may_match(scanner.slots[i], text)) mask_[i] = '0';
      }
      if (list.by_mask.size() >= kMaxSetsPerList && !list.by_mask.count(mask_)) {
        list.by_mask.clear();
      }
      Set& entry = list.by_mask[mask_];
      if (!entry.built) build_set(entry, scanner, nullptr, &mask_);
      list.current = &entry;
      list.generation = generation_;
      list.text_size = text.size();
    }
    set = list.current->set.get();
    slots = &list.current->slots;
  }
  if (!set) {
    if (slots->empty()) return SearchResult::NoMatch;
    return SearchResult::Failed;  // no set could be made: the patterns are searched one by one
  }
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  int match_pos = 0;
  int index = match_param_ ? onig_regset_search_with_param(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                           ONIG_OPTION_NONE, match_params_.data(), &match_pos)
                           : onig_regset_search(set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                ONIG_OPTION_NONE, &match_pos);
  const int stop = index >= 0 ? match_pos : static_cast<int>(text.size());
  work_ += static_cast<std::uint64_t>(slots->size()) * (1 + static_cast<std::uint64_t>(stop - pos));
  if (index == ONIG_MISMATCH) return SearchResult::NoMatch;
  if (index < 0) return SearchResult::Failed;
  OnigRegion* region = onig_regset_get_region(set, index);
  captures.resize(static_cast<std::size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) captures[static_cast<std::size_t>(i)] = {region->beg[i], region->end[i]};
  rule_id = scanner.slots[(*slots)[static_cast<std::size_t>(index)]].rule_id;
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
