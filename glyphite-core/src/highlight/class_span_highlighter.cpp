// The TextMate tokenizer and the class-span HTML writer.
//
// The tokenizer follows the reference TextMate engine step by step (rule stack, \G anchor
// position, while conditions, captures re-tokenized with their own patterns, the guards against
// rules that match without advancing), so a grammar gives the scopes its authors tested.
// Work is bounded: patterns run under Oniguruma retry limits, a line is given a time budget,
// only its first kMaxHighlightedLineBytes are tokenized, and after kMaxLimitedLines lines that
// hit a limit the rest of the text is not tokenized at all; whatever is left after a limit is
// written as plain text in the scope that was current.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include <oniguruma.h>

#include "highlight/grammar_internal.hpp"
#include "highlight/scope_selector.hpp"
#include "highlight/scope_stack.hpp"

namespace glyphite {

namespace highlight {

constexpr std::size_t kMaxHighlightedLineBytes = 32 * 1024;
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
constexpr unsigned long kRetryLimitInSearch = 10'000'000;
constexpr std::chrono::milliseconds kLineTimeBudget{1000};
constexpr std::size_t kMaxLimitedLines = 8;
constexpr std::size_t kMaxDynamicPatternSets = 256;

namespace {

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || (len == 4 && c > 0xF4) || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  unsigned char c1 = byte(i + 1);
  if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
  if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
  if (c == 0xF4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
  return len;
}

// Oniguruma must only see valid UTF-8; broken bytes become U+FFFD.
bool make_valid_utf8(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t len = utf8_sequence(in, i);
    if (len == 0) break;
    i += len;
  }
  if (i == in.size()) return false;
  out.assign(in.substr(0, i));
  while (i < in.size()) {
    std::size_t len = utf8_sequence(in, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(in.substr(i, len));
      i += len;
    }
  }
  return true;
}

// Start of the UTF-8 character that contains byte `i`.
std::size_t char_boundary(std::string_view s, std::size_t i) {
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

using Captures = std::vector<std::pair<int, int>>;

struct Frame {
  const Rule* rule = nullptr;
  int enter_pos = -1;
  int anchor_pos = -1;
  std::uint64_t line = 0;  // positions are only meaningful on the line they were taken on
  bool begin_captured_eol = false;
  std::shared_ptr<const std::string> end_rule;  // end or while pattern with back references resolved
  ScopeRef name_scopes;
  ScopeRef content_scopes;
};

struct PatternSet {
  OnigRegSet* set = nullptr;
  std::vector<int> rule_ids;
  OnigRegex owned = nullptr;  // the resolved dynamic pattern, if any
};

enum class SearchResult { Match, NoMatch, Failed };

}  // namespace

}  // namespace highlight

struct ClassSpanHighlighter::Impl {
  using Frame = highlight::Frame;
  using Captures = highlight::Captures;
  using SearchResult = highlight::SearchResult;

  const Grammar& grammar;
  highlight::CompiledGrammar& compiled;
  highlight::ScopePool pool;  // declared before every ScopeRef member so it outlives them
  std::vector<Frame> stack;
  std::vector<highlight::ScopeRef> open;  // spans written and not yet closed, outermost first
  std::vector<highlight::ScopeNode*> opening;
  std::string out;
  std::uint64_t line = 0;
  std::string_view line_text;  // the whole current line (the tokenizer may see a prefix)
  int last_end = 0;
  bool abandoned = false;      // this line ran into a limit
  std::size_t limited_lines = 0;
  std::chrono::steady_clock::time_point deadline;
  std::size_t iterations = 0;

  std::unordered_map<const highlight::CompiledScanner*, highlight::PatternSet> static_sets;
  std::map<std::pair<const highlight::CompiledScanner*, std::string>, highlight::PatternSet> dynamic_sets;
  std::unordered_map<std::string, std::unique_ptr<highlight::ScopeName>> dynamic_names;
  OnigMatchParam* match_param = nullptr;
  std::vector<OnigMatchParam*> match_params;

  Impl(const Grammar& g, highlight::CompiledGrammar& c) : grammar(g), compiled(c) {
    match_param = onig_new_match_param();
    if (match_param) {
      onig_initialize_match_param(match_param);
      onig_set_retry_limit_in_match_of_match_param(match_param, highlight::kRetryLimitInMatch);
      onig_set_retry_limit_in_search_of_match_param(match_param, highlight::kRetryLimitInSearch);
    }
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    stack.clear();
    open.clear();
    for (auto& [key, entry] : static_sets) free_set(entry);
    for (auto& [key, entry] : dynamic_sets) free_set(entry);
    if (match_param) onig_free_match_param(match_param);
  }

  static void free_set(highlight::PatternSet& entry) {
    if (entry.set) {
      // The shared patterns belong to the grammar: take them out before freeing the set.
      for (int i = onig_regset_number_of_regex(entry.set); i-- > 0;) onig_regset_replace(entry.set, i, nullptr);
      onig_regset_free(entry.set);
    }
    if (entry.owned) onig_free(entry.owned);
  }

  // ---- scopes -------------------------------------------------------------------------------

  const highlight::ScopeName* dynamic_scope(std::string_view name) {
    auto it = dynamic_names.find(std::string(name));
    if (it == dynamic_names.end()) {
      it = dynamic_names.emplace(std::string(name), std::make_unique<highlight::ScopeName>(highlight::make_scope_name(name)))
               .first;
    }
    return it->second.get();
  }

  highlight::ScopeRef push_scopes(const highlight::ScopeRef& base, bool has, bool has_captures, const std::string& name,
                                  const std::vector<const highlight::ScopeName*>& scopes, std::string_view text,
                                  const Captures& captures) {
    if (!has) return base;
    highlight::ScopeRef result = base;
    if (!has_captures) {
      for (const auto* scope : scopes) result = highlight::ScopeRef(pool.make(result.get(), scope));
      return result;
    }
    std::string resolved = highlight::replace_captures(name, text, captures);
    std::size_t start = 0;
    while (start <= resolved.size()) {
      std::size_t space = resolved.find(' ', start);
      std::string_view part = std::string_view(resolved).substr(start, space == std::string::npos ? std::string::npos : space - start);
      if (!part.empty()) result = highlight::ScopeRef(pool.make(result.get(), dynamic_scope(part)));
      if (space == std::string::npos) break;
      start = space + 1;
    }
    return result;
  }

  highlight::ScopeRef push_name(const highlight::ScopeRef& base, const highlight::Rule& rule, std::string_view text,
                                const Captures& captures) {
    return push_scopes(base, rule.has_name, rule.name_has_captures, rule.name, rule.name_scopes, text, captures);
  }

  highlight::ScopeRef push_content_name(const highlight::ScopeRef& base, const highlight::Rule& rule,
                                        std::string_view text, const Captures& captures) {
    return push_scopes(base, rule.has_content_name, rule.content_name_has_captures, rule.content_name,
                       rule.content_name_scopes, text, captures);
  }

  // ---- HTML -----------------------------------------------------------------------------------

  void write(const highlight::ScopeRef& scopes, std::string_view text) {
    highlight::ScopeNode* node = scopes.get();
    if (open.empty() || open.back().get() != node) {
      // Find the deepest open span that is an ancestor of `node`.
      std::vector<highlight::ScopeNode*>& to_open = opening;
      to_open.clear();
      highlight::ScopeNode* x = node;
      while (x && !(x->depth < open.size() && open[x->depth].get() == x)) {
        to_open.push_back(x);
        x = x->parent;
      }
      std::size_t keep = x ? x->depth + 1 : 0;
      while (open.size() > keep) {
        out += "</span>";
        open.pop_back();
      }
      for (std::size_t i = to_open.size(); i-- > 0;) {
        out += to_open[i]->scope->open_tag;
        open.emplace_back(to_open[i]);
      }
    }
    highlight::append_escaped(out, text);
  }

  void produce(const highlight::ScopeRef& scopes, int end_index) {
    if (last_end >= end_index) return;
    write(scopes, line_text.substr(static_cast<std::size_t>(last_end), static_cast<std::size_t>(end_index - last_end)));
    last_end = end_index;
  }

  // ---- searching ------------------------------------------------------------------------------

  int enter_pos(const Frame& f) const { return f.line == line ? f.enter_pos : -1; }
  int anchor_pos(const Frame& f) const { return f.line == line ? f.anchor_pos : -1; }

  // Compiling patterns on first use is not the line's own work: it does not count against the
  // line's time budget.
  struct CompileClock {
    Impl& impl;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    explicit CompileClock(Impl& i) : impl(i) {}
    CompileClock(const CompileClock&) = delete;
    CompileClock& operator=(const CompileClock&) = delete;
    ~CompileClock() { impl.deadline += std::chrono::steady_clock::now() - start; }
  };

  static std::size_t variant(bool allow_a, bool allow_g) { return (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u); }

  const highlight::CompiledScanner& scanner_for(const highlight::Rule& rule, bool allow_a, bool allow_g) {
    if (const auto* ready = rule.scanners[variant(allow_a, allow_g)].load(std::memory_order_acquire)) return *ready;
    CompileClock clock(*this);
    return compiled.scanner_for(rule, allow_a, allow_g);
  }

  const highlight::CompiledScanner& while_scanner_for(const highlight::Rule& rule, bool allow_a, bool allow_g) {
    if (const auto* ready = rule.while_scanners[variant(allow_a, allow_g)].load(std::memory_order_acquire)) {
      return *ready;
    }
    CompileClock clock(*this);
    return compiled.while_scanner_for(rule, allow_a, allow_g);
  }

  highlight::PatternSet* pattern_set(const highlight::CompiledScanner& scanner, const highlight::Rule& rule,
                                     const Frame* frame, bool allow_a, bool allow_g) {
    if (!scanner.has_dynamic) {
      auto [it, inserted] = static_sets.try_emplace(&scanner);
      if (inserted) build_set(it->second, scanner, nullptr);
      return &it->second;
    }
    std::string end_source = frame && frame->end_rule ? *frame->end_rule : rule.end.source;
    if (scanner.dynamic_needs_anchor_variant) end_source = highlight::resolve_anchors(end_source, allow_a, allow_g);
    auto key = std::make_pair(&scanner, std::move(end_source));
    auto it = dynamic_sets.find(key);
    if (it == dynamic_sets.end()) {
      if (dynamic_sets.size() >= highlight::kMaxDynamicPatternSets) {
        for (auto& [k, entry] : dynamic_sets) free_set(entry);
        dynamic_sets.clear();
      }
      it = dynamic_sets.emplace(key, highlight::PatternSet{}).first;
      CompileClock clock(*this);
      it->second.owned = highlight::compile_regex(it->first.second);
      build_set(it->second, scanner, it->second.owned);
    }
    return &it->second;
  }

  void build_set(highlight::PatternSet& entry, const highlight::CompiledScanner& scanner, OnigRegex dynamic) {
    std::vector<OnigRegex> regexes;
    for (const auto& slot : scanner.slots) {
      OnigRegex regex = slot.dynamic ? dynamic : slot.regex;
      if (!regex) continue;
      regexes.push_back(regex);
      entry.rule_ids.push_back(slot.rule_id);
    }
    if (regexes.empty()) return;
    if (onig_regset_new(&entry.set, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) {
      entry.set = nullptr;
      entry.rule_ids.clear();
    }
    if (match_params.size() < regexes.size()) match_params.resize(regexes.size(), match_param);
  }

  SearchResult search(const highlight::CompiledScanner& scanner, const highlight::Rule& rule, const Frame* frame,
                      bool allow_a, bool allow_g, std::string_view text, int pos, int& rule_id, Captures& captures) {
    highlight::PatternSet* entry = pattern_set(scanner, rule, frame, allow_a, allow_g);
    if (!entry->set) return SearchResult::NoMatch;
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    int match_pos = 0;
    int index = match_param
                    ? onig_regset_search_with_param(entry->set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                                    ONIG_OPTION_NONE, match_params.data(), &match_pos)
                    : onig_regset_search(entry->set, begin, end, begin + pos, end, ONIG_REGSET_POSITION_LEAD,
                                         ONIG_OPTION_NONE, &match_pos);
    if (index == ONIG_MISMATCH) return SearchResult::NoMatch;
    if (index < 0) return SearchResult::Failed;
    OnigRegion* region = onig_regset_get_region(entry->set, index);
    captures.resize(static_cast<std::size_t>(region->num_regs));
    for (int i = 0; i < region->num_regs; ++i) captures[static_cast<std::size_t>(i)] = {region->beg[i], region->end[i]};
    rule_id = entry->rule_ids[static_cast<std::size_t>(index)];
    return SearchResult::Match;
  }

  SearchResult match_rule(std::string_view text, bool is_first_line, int line_pos, int anchor, int& rule_id,
                          Captures& captures, bool& priority_match) {
    const Frame& top = stack.back();
    bool allow_g = line_pos == anchor;
    const auto& scanner = scanner_for(*top.rule, is_first_line, allow_g);
    SearchResult result = search(scanner, *top.rule, &top, is_first_line, allow_g, text, line_pos, rule_id, captures);
    priority_match = false;
    if (compiled.injections.empty() || result == SearchResult::Failed) return result;

    std::vector<std::string_view> scopes;
    for (highlight::ScopeNode* n = top.content_scopes.get(); n; n = n->parent) scopes.push_back(n->scope->name);
    std::reverse(scopes.begin(), scopes.end());

    int best_start = std::numeric_limits<int>::max();
    int best_rule = 0;
    int best_priority = 0;
    Captures best_captures;
    Captures candidate;
    for (const auto& injection : compiled.injections) {
      if (!injection.matcher->matches(scopes)) continue;
      const highlight::Rule* rule = compiled.rule(injection.rule_id);
      if (!rule) continue;
      const auto& injected = scanner_for(*rule, is_first_line, allow_g);
      int injected_rule = 0;
      SearchResult r = search(injected, *rule, nullptr, is_first_line, allow_g, text, line_pos, injected_rule, candidate);
      if (r == SearchResult::Failed) return r;
      if (r == SearchResult::NoMatch) continue;
      if (candidate[0].first >= best_start) continue;
      best_start = candidate[0].first;
      best_rule = injected_rule;
      best_priority = injection.priority;
      best_captures = candidate;
      if (best_start == line_pos) break;
    }
    if (best_captures.empty()) return result;
    if (result == SearchResult::NoMatch || best_start < captures[0].first ||
        (best_priority == -1 && best_start == captures[0].first)) {
      rule_id = best_rule;
      captures = std::move(best_captures);
      priority_match = best_priority == -1;
      return SearchResult::Match;
    }
    return result;
  }

  // ---- tokenizing -----------------------------------------------------------------------------

  bool over_budget() {
    if ((++iterations & 63) != 0) return false;
    return std::chrono::steady_clock::now() > deadline;
  }

  void safe_pop() {
    if (stack.size() > 1) stack.pop_back();
  }

  bool has_same_rule_as(std::size_t before_push_size) const {
    const Frame& pushed = stack.back();
    int target = enter_pos(pushed);
    for (std::size_t i = before_push_size; i-- > 0;) {
      if (enter_pos(stack[i]) != target) break;
      if (stack[i].rule->id == pushed.rule->id) return true;
    }
    return false;
  }

  void handle_captures(std::string_view text, bool is_first_line, std::size_t frame_index,
                       const std::vector<const highlight::Rule*>& rules, const Captures& captures) {
    if (rules.empty()) return;
    std::size_t len = std::min(rules.size(), captures.size());
    struct Local {
      highlight::ScopeRef scopes;
      int end;
    };
    std::vector<Local> local;
    int max_end = captures[0].second;
    for (std::size_t i = 0; i < len; ++i) {
      const highlight::Rule* rule = rules[i];
      if (!rule) continue;
      auto [start, end] = captures[i];
      if (end - start == 0 || start < 0) continue;
      if (start > max_end) break;
      while (!local.empty() && local.back().end <= start) {
        produce(local.back().scopes, local.back().end);
        local.pop_back();
      }
      if (!local.empty()) {
        produce(local.back().scopes, start);
      } else {
        produce(stack[frame_index].content_scopes, start);
      }
      if (rule->retokenize_rule_id) {
        const highlight::Rule* retokenize = compiled.rule(rule->retokenize_rule_id);
        if (!retokenize) continue;
        highlight::ScopeRef name = push_name(stack[frame_index].content_scopes, *rule, text, captures);
        highlight::ScopeRef content = push_content_name(name, *rule, text, captures);
        // The captured text is tokenized on a stack that ends at `frame_index`; frames above
        // it are set aside and put back afterwards.
        std::vector<Frame> above(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(frame_index) + 1),
                                 std::make_move_iterator(stack.end()));
        stack.resize(frame_index + 1);
        stack.push_back(Frame{retokenize, start, -1, line, false, nullptr, name, content});
        tokenize_string(text.substr(0, static_cast<std::size_t>(end)), is_first_line && start == 0, start, false);
        stack.resize(frame_index + 1);
        for (auto& f : above) stack.push_back(std::move(f));
        continue;
      }
      if (rule->has_name) {
        const highlight::ScopeRef& base = local.empty() ? stack[frame_index].content_scopes : local.back().scopes;
        local.push_back(Local{push_name(base, *rule, text, captures), end});
      }
    }
    while (!local.empty()) {
      produce(local.back().scopes, local.back().end);
      local.pop_back();
    }
  }

  void check_while_conditions(std::string_view text, bool& is_first_line, int& line_pos, int& anchor) {
    anchor = stack.back().begin_captured_eol ? 0 : -1;
    std::vector<std::size_t> whiles;
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (stack[i].rule->kind == highlight::RuleKind::BeginWhile) whiles.push_back(i);
    }
    Captures captures;
    for (std::size_t index : whiles) {
      const highlight::Rule& rule = *stack[index].rule;
      bool allow_g = line_pos == anchor;
      const auto& scanner = while_scanner_for(rule, is_first_line, allow_g);
      int rule_id = 0;
      SearchResult r = search(scanner, rule, &stack[index], is_first_line, allow_g, text, line_pos, rule_id, captures);
      if (r != SearchResult::Match || rule_id != highlight::kWhileRuleId) {
        stack.resize(index);
        break;
      }
      if (!captures.empty()) {
        produce(stack[index].content_scopes, captures[0].first);
        handle_captures(text, is_first_line, index, rule.end_captures, captures);
        produce(stack[index].content_scopes, captures[0].second);
        anchor = captures[0].second;
        if (captures[0].second > line_pos) {
          line_pos = captures[0].second;
          is_first_line = false;
        }
      }
    }
    if (stack.empty()) stack.push_back(root_frame());
  }

  Frame root_frame() {
    highlight::ScopeRef root(pool.make(nullptr, compiled.root_scope));
    return Frame{compiled.rule(compiled.root_rule_id), -1, -1, line, false, nullptr, root, root};
  }

  void tokenize_string(std::string_view text, bool is_first_line, int line_pos, bool check_while) {
    const int line_length = static_cast<int>(text.size());
    int anchor = -1;
    if (check_while) check_while_conditions(text, is_first_line, line_pos, anchor);
    Captures captures;
    while (true) {
      if (abandoned || over_budget()) {
        abandoned = true;
        produce(stack.back().content_scopes, line_length);
        return;
      }
      int rule_id = 0;
      bool priority_match = false;
      SearchResult r = match_rule(text, is_first_line, line_pos, anchor, rule_id, captures, priority_match);
      if (r == SearchResult::Failed) {
        abandoned = true;
        produce(stack.back().content_scopes, line_length);
        return;
      }
      if (r == SearchResult::NoMatch) {
        produce(stack.back().content_scopes, line_length);
        return;
      }
      const bool has_advanced = captures[0].second > line_pos;
      if (rule_id == highlight::kEndRuleId) {
        const highlight::Rule* popped_rule = stack.back().rule;
        produce(stack.back().content_scopes, captures[0].first);
        stack.back().content_scopes = stack.back().name_scopes;
        handle_captures(text, is_first_line, stack.size() - 1, popped_rule->end_captures, captures);
        produce(stack.back().content_scopes, captures[0].second);
        Frame popped = std::move(stack.back());
        stack.pop_back();
        anchor = anchor_pos(popped);
        if (!has_advanced && enter_pos(popped) == line_pos) {
          // Pushed and popped without advancing: stay in the rule rather than loop.
          stack.push_back(std::move(popped));
          produce(stack.back().content_scopes, line_length);
          return;
        }
        if (stack.empty()) stack.push_back(root_frame());
      } else {
        const highlight::Rule* rule = compiled.rule(rule_id);
        if (!rule) {
          produce(stack.back().content_scopes, line_length);
          return;
        }
        produce(stack.back().content_scopes, captures[0].first);
        const std::size_t before_push = stack.size();
        highlight::ScopeRef name = push_name(stack.back().content_scopes, *rule, text, captures);
        stack.push_back(Frame{rule, line_pos, anchor, line, captures[0].second == line_length, nullptr, name, name});
        if (rule->kind == highlight::RuleKind::BeginEnd || rule->kind == highlight::RuleKind::BeginWhile) {
          handle_captures(text, is_first_line, stack.size() - 1, rule->captures, captures);
          produce(stack.back().content_scopes, captures[0].second);
          anchor = captures[0].second;
          stack.back().content_scopes = push_content_name(stack.back().name_scopes, *rule, text, captures);
          if (rule->end.has_back_references) {
            stack.back().end_rule = std::make_shared<const std::string>(
                highlight::resolve_back_references(rule->end.source, text, captures));
          }
          if (!has_advanced && has_same_rule_as(before_push)) {
            stack.pop_back();
            produce(stack.back().content_scopes, line_length);
            return;
          }
        } else {
          handle_captures(text, is_first_line, stack.size() - 1, rule->captures, captures);
          produce(stack.back().content_scopes, captures[0].second);
          stack.pop_back();
          if (!has_advanced) {
            safe_pop();
            produce(stack.back().content_scopes, line_length);
            return;
          }
        }
      }
      if (captures[0].second > line_pos) {
        line_pos = captures[0].second;
        is_first_line = false;
      }
    }
  }

  std::expected<void, std::string> highlight(std::string_view input) {
    if (input.empty() || input.back() != '\n') return std::unexpected("a line must end with a newline");
    std::string repaired;
    std::string_view text = highlight::make_valid_utf8(input, repaired) ? std::string_view(repaired) : input;

    ++line;
    bool is_first_line = stack.empty();
    if (is_first_line) stack.push_back(root_frame());
    line_text = text;
    last_end = 0;
    abandoned = false;
    deadline = std::chrono::steady_clock::now() + highlight::kLineTimeBudget;

    std::string_view scanned = text;
    if (text.size() > highlight::kMaxHighlightedLineBytes) {
      scanned = text.substr(0, highlight::char_boundary(text, highlight::kMaxHighlightedLineBytes));
    }
    // After a few lines that ran into a limit the text is taken to be hostile to this grammar,
    // and the rest of it is written plain rather than paying the limit again on every line.
    if (limited_lines < highlight::kMaxLimitedLines) {
      tokenize_string(scanned, is_first_line, 0, true);
      if (abandoned) ++limited_lines;
    }
    // The rest of the line (all of it when not tokenized), in the scope reached there.
    produce(stack.back().content_scopes, static_cast<int>(text.size()));
    line_text = {};
    return {};
  }

  std::string finish() {
    for (std::size_t i = 0; i < open.size(); ++i) out += "</span>";
    open.clear();
    return std::move(out);
  }
};

ClassSpanHighlighter::ClassSpanHighlighter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClassSpanHighlighter::ClassSpanHighlighter(ClassSpanHighlighter&&) noexcept = default;
ClassSpanHighlighter& ClassSpanHighlighter::operator=(ClassSpanHighlighter&&) noexcept = default;
ClassSpanHighlighter::~ClassSpanHighlighter() = default;

ClassSpanHighlighter new_class_span_highlighter(const Grammar& grammar, const SyntaxSet& /*set*/) {
  // The grammar resolves includes through the set it came from.
  return ClassSpanHighlighter(std::make_unique<ClassSpanHighlighter::Impl>(grammar, grammar.compiled_grammar()));
}

std::expected<void, std::string> highlight_line(ClassSpanHighlighter& generator, std::string_view line) {
  return generator.impl().highlight(line);
}

std::string finish_highlighted_html(ClassSpanHighlighter& generator) { return generator.impl().finish(); }

std::string highlight_block(const Grammar& grammar, const SyntaxSet& set, std::string_view language,
                            std::string_view code) {
  auto generator = new_class_span_highlighter(grammar, set);
  // The block is written in place: highlighted HTML is several times the size of the code.
  std::string& out = generator.impl().out;
  out.reserve(code.size() * 6 + language.size() + 64);
  out += "<div class=\"highlight\"><pre><code class=\"language-";
  out += language;
  out += "\">";
  std::string line;
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t newline = code.find('\n', start);
    std::size_t stop = newline == std::string_view::npos ? code.size() : newline;
    std::string_view piece = code.substr(start, stop - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line.assign(piece);
    line += '\n';
    (void)highlight_line(generator, line);  // a failed line is left out; the next one goes on
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  std::string block = finish_highlighted_html(generator);
  block += "</code></pre></div>";
  return block;
}

}  // namespace glyphite
