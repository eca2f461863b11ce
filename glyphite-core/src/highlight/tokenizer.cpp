/*
 * Runs a compiled grammar over a text one line at a time, keeping a stack of Frames from line to
 * line. tokenize_line sets the line's text, sink and work limit, then tokenize_string checks the
 * while conditions and loops: match_rule searches the top frame's rule and the matching
 * injections, and each match either pops the top frame on its end pattern, pushes a begin frame,
 * or scopes a single match. handle_captures gives captured parts their own scopes and may tokenize
 * a capture again through tokenize_string. All text reaches the sink through produce, which only
 * moves forward from last_end_, so each byte is reported once and in order.
 */
#include "highlight/tokenizer.hpp"

#include <algorithm>
#include <limits>

#include "highlight/scope_selector.hpp"

namespace glyphite::highlight {

namespace {

// Start of the UTF-8 character that contains byte `i`.
std::size_t char_boundary(std::string_view s, std::size_t i) {
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

Frame new_frame(const Rule* rule, int enter_pos, int anchor_pos, std::uint64_t line, bool begin_captured_eol,
                ScopeRef name, ScopeRef content) {
  Frame frame;
  frame.rule = rule;
  frame.enter_pos = enter_pos;
  frame.anchor_pos = anchor_pos;
  frame.line = line;
  frame.begin_captured_eol = begin_captured_eol;
  frame.name_scopes = std::move(name);
  frame.content_scopes = std::move(content);
  return frame;
}

}  // namespace

Tokenizer::Tokenizer(CompiledGrammar& compiled, std::uint64_t allowance, std::size_t set_search_max_line)
    : compiled_(compiled), scanner_(set_search_max_line), allowance_(allowance) {}

// Releases the frames' scope handles back to pool_ while the pool's blocks still exist.
Tokenizer::~Tokenizer() { stack_.clear(); }

// ---- scopes -------------------------------------------------------------------------------

const ScopeName* Tokenizer::dynamic_scope(std::string_view name) {
  // Names built from captures are interned once per tokenizer; the map owns each ScopeName, so the
  // pointer handed out stays valid for the tokenizer's life.
  auto it = dynamic_names_.find(std::string(name));
  if (it == dynamic_names_.end()) {
    it = dynamic_names_.emplace(std::string(name), std::make_unique<ScopeName>(make_scope_name(name))).first;
  }
  return it->second.get();
}

// Without a name, base comes back unchanged. Precompiled scopes are pushed in order, each node the
// parent of the next. A name with captures is resolved first and split on single spaces, skipping
// empty parts: "a  b" gives the parts "a", "" and "b", so two nodes are pushed; a trailing space
// yields one last empty part, then the loop ends.
ScopeRef Tokenizer::push_scopes(const ScopeRef& base, bool has, bool has_captures, const std::string& name,
                                const std::vector<const ScopeName*>& scopes, std::string_view text,
                                const Captures& captures) {
  if (!has) return base;
  ScopeRef result = base;
  if (!has_captures) {
    for (const auto* scope : scopes) result = ScopeRef(pool_.make(result.get(), scope));
    return result;
  }
  std::string resolved = replace_captures(name, text, captures);
  std::size_t start = 0;
  while (start <= resolved.size()) {
    std::size_t space = resolved.find(' ', start);
    std::string_view part =
        std::string_view(resolved).substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (!part.empty()) result = ScopeRef(pool_.make(result.get(), dynamic_scope(part)));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return result;
}

ScopeRef Tokenizer::push_name(const ScopeRef& base, const Rule& rule, std::string_view text, const Captures& captures) {
  return push_scopes(base, rule.has_name, rule.name_has_captures, rule.name, rule.name_scopes, text, captures);
}

ScopeRef Tokenizer::push_content_name(const ScopeRef& base, const Rule& rule, std::string_view text,
                                      const Captures& captures) {
  return push_scopes(base, rule.has_content_name, rule.content_name_has_captures, rule.content_name,
                     rule.content_name_scopes, text, captures);
}

// Reports line_text_ from last_end_ up to end_index; when end_index is not past last_end_ nothing
// happens, so callers may produce the same boundary several times without repeating or reordering
// text.
void Tokenizer::produce(const ScopeRef& scopes, int end_index) {
  if (last_end_ >= end_index) return;
  sink_->token(scopes.get(), line_text_.substr(static_cast<std::size_t>(last_end_),
                                               static_cast<std::size_t>(end_index - last_end_)));
  last_end_ = end_index;
}

// ---- searching ------------------------------------------------------------------------------

namespace {
// One of four scanner slots: allow_a adds 2 and allow_g adds 1, so both true gives slot 3 and
// neither gives 0.
std::size_t variant(bool allow_a, bool allow_g) { return (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u); }
}  // namespace

// A scanner already stored on the rule is used as it is; only when the slot is empty does
// compiled_ supply it.
const CompiledScanner& Tokenizer::scanner_for(const Rule& rule, bool allow_a, bool allow_g) {
  if (const auto* ready = rule.scanners[variant(allow_a, allow_g)].load(std::memory_order_acquire)) return *ready;
  return compiled_.scanner_for(rule, allow_a, allow_g);
}

const CompiledScanner& Tokenizer::while_scanner_for(const Rule& rule, bool allow_a, bool allow_g) {
  if (const auto* ready = rule.while_scanners[variant(allow_a, allow_g)].load(std::memory_order_acquire)) return *ready;
  return compiled_.while_scanner_for(rule, allow_a, allow_g);
}

// Cached per frame by the identity of its content scope node, so the selectors run again only
// after content_scopes changes. Scopes are gathered innermost first along the parents, then
// reversed into the outermost-first order that matches() expects.
const std::vector<std::uint32_t>& Tokenizer::injections_of(Frame& frame) {
  if (frame.injections_for == frame.content_scopes.get()) return frame.injections;
  std::vector<std::string_view> scopes;
  for (ScopeNode* n = frame.content_scopes.get(); n; n = n->parent) scopes.push_back(n->scope->name);
  std::reverse(scopes.begin(), scopes.end());
  frame.injections.clear();
  for (std::size_t i = 0; i < compiled_.injections.size(); ++i) {
    if (compiled_.injections[i].matcher->matches(scopes)) frame.injections.push_back(static_cast<std::uint32_t>(i));
  }
  frame.injections_for = frame.content_scopes.get();
  return frame.injections;
}

// allow_g is true only when the search starts at the anchor. Each matching injection is then
// searched too; the earliest start wins, a tie among injections keeps the first one found, and the
// loop stops early once one starts at line_pos. The injection replaces the rule's match when the
// rule found nothing, when it starts earlier, or when it is an "L:" injection (priority -1)
// starting at the same place: rule at 5 and a priority 0 injection at 5 keeps the rule, priority
// -1 takes the injection.
SearchResult Tokenizer::match_rule(std::string_view text, bool is_first_line, int line_pos, int anchor, int& rule_id,
                                   Captures& captures) {
  Frame& top = stack_.back();
  bool allow_g = line_pos == anchor;
  const auto& scanner = scanner_for(*top.rule, is_first_line, allow_g);
  SearchResult result =
      scanner_.search(scanner, top.end_rule.get(), is_first_line, allow_g, text, line_pos, rule_id, captures);
  if (compiled_.injections.empty() || result == SearchResult::Failed) return result;

  int best_start = std::numeric_limits<int>::max();
  int best_rule = 0;
  int best_priority = 0;
  bool injected_match = false;
  Captures& best_captures = injection_best_;
  Captures& candidate = injection_candidate_;
  for (std::uint32_t index : injections_of(top)) {
    const auto& injection = compiled_.injections[index];
    const Rule* rule = compiled_.rule(injection.rule_id);
    if (!rule) continue;
    const auto& injected = scanner_for(*rule, is_first_line, allow_g);
    int injected_rule = 0;
    SearchResult r = scanner_.search(injected, nullptr, is_first_line, allow_g, text, line_pos, injected_rule, candidate);
    // A failed search in any injection fails the whole match, as a failure in the rule's own
    // search does.
    if (r == SearchResult::Failed) return r;
    if (r == SearchResult::NoMatch) continue;
    if (candidate[0].first >= best_start) continue;
    best_start = candidate[0].first;
    best_rule = injected_rule;
    best_priority = injection.priority;
    // Swapping keeps both buffers allocated; the old best goes into candidate, which the next
    // search overwrites.
    best_captures.swap(candidate);
    injected_match = true;
    if (best_start == line_pos) break;
  }
  if (!injected_match) return result;
  if (result == SearchResult::NoMatch || best_start < captures[0].first ||
      (best_priority == -1 && best_start == captures[0].first)) {
    rule_id = best_rule;
    captures.swap(best_captures);
    return SearchResult::Match;
  }
  return result;
}

// ---- tokenizing -----------------------------------------------------------------------------

bool Tokenizer::over_budget() { return scanner_.work() >= line_work_limit_; }

// A BeginWhile frame records its own index (pushed onto a stack of 3 it gets 3); any other frame
// inherits the index from the frame below, or -1 on an empty stack.
void Tokenizer::push_frame(Frame frame) {
  int below = stack_.empty() ? -1 : stack_.back().innermost_while;
  frame.innermost_while = frame.rule->kind == RuleKind::BeginWhile ? static_cast<int>(stack_.size()) : below;
  stack_.push_back(std::move(frame));
}

// Walks down from just below the pushed frame over frames entered at the same position on this
// line; frames from earlier lines read -1 through enter_pos, so the walk ends at them or at the
// first frame entered elsewhere.
bool Tokenizer::has_same_rule_as(std::size_t before_push_size) const {
  const Frame& pushed = stack_.back();
  int target = enter_pos(pushed);
  for (std::size_t i = before_push_size; i-- > 0;) {
    if (enter_pos(stack_[i]) != target) break;
    if (stack_[i].rule->id == pushed.rule->id) return true;
  }
  return false;
}

// Capture 0 is the whole match. Captures are taken in index order; a named capture stays open as a
// span until a later capture starts at or after its end, and text between captures goes to the
// innermost open span or else to the frame's content scopes. Empty and unmatched groups are
// skipped, and the walk stops at a group starting past the end of the whole match.
void Tokenizer::handle_captures(std::string_view text, bool is_first_line, std::size_t frame_index,
                                const std::vector<const Rule*>& rules, const Captures& captures) {
  if (rules.empty()) return;
  // Either list may be the longer one; only indices present in both are used.
  std::size_t len = std::min(rules.size(), captures.size());
  // This call's open captures are the top of `locals_` above `base`; a capture tokenized with
  // its own patterns may call here again, and leaves the stack as it found it.
  const std::size_t base = locals_.size();
  int max_end = captures[0].second;
  for (std::size_t i = 0; i < len; ++i) {
    const Rule* rule = rules[i];
    if (!rule) continue;
    auto [start, end] = captures[i];
    if (end - start == 0 || start < 0) continue;
    if (start > max_end) break;
    while (locals_.size() > base && locals_.back().end <= start) {
      produce(locals_.back().scopes, locals_.back().end);
      locals_.pop_back();
    }
    if (locals_.size() > base) {
      produce(locals_.back().scopes, start);
    } else {
      produce(stack_[frame_index].content_scopes, start);
    }
    // A capture with its own patterns gets name and content name scopes built on the frame's
    // content scopes, not on an open capture span, and is tokenized with the rule it names.
    if (rule->retokenize_rule_id) {
      const Rule* retokenize = compiled_.rule(rule->retokenize_rule_id);
      if (!retokenize) continue;
      ScopeRef name = push_name(stack_[frame_index].content_scopes, *rule, text, captures);
      ScopeRef content = push_content_name(name, *rule, text, captures);
      // The captured text is tokenized on a stack that ends at `frame_index`; frames above
      // it are set aside and put back afterwards.
      const std::size_t aside = set_aside_.size();
      for (std::size_t f = frame_index + 1; f < stack_.size(); ++f) set_aside_.push_back(std::move(stack_[f]));
      stack_.resize(frame_index + 1);
      push_frame(new_frame(retokenize, start, -1, line_, false, name, content));
      // The text is cut at the capture's end but keeps the line's start, so positions stay line
      // positions; tokenizing begins at `start`, and it counts as the first line only when the
      // capture starts at 0.
      std::string_view part = text.substr(0, static_cast<std::size_t>(end));
      // A match's own length costs no search work, but a capture nested in captures is read
      // again at every level, so the text is charged each time it is tokenized anew.
      scanner_.charge(static_cast<std::uint64_t>(end - start));
      // Too deep: the capture is written in its own scopes without looking into it, and the
      // line ends as a line that ran into a limit does.
      if (depth_ > kMaxCaptureDepth) abandoned_ = true;
      tokenize_string(part, is_first_line && start == 0, start, false);
      // Whatever the nested run left on the stack is cut back to frame_index before the set-aside
      // frames return in their order.
      stack_.resize(frame_index + 1);
      for (std::size_t f = aside; f < set_aside_.size(); ++f) stack_.push_back(std::move(set_aside_[f]));
      set_aside_.resize(aside);
      continue;
    }
    // A named capture without patterns nests its scopes on the innermost span still open, or else
    // on the frame's content scopes.
    if (rule->has_name) {
      ScopeRef scopes = push_name(locals_.size() > base ? locals_.back().scopes : stack_[frame_index].content_scopes,
                                  *rule, text, captures);
      locals_.push_back(OpenCapture{std::move(scopes), end});
    }
  }
  // Spans still open are closed innermost first, each producing up to its own end.
  while (locals_.size() > base) {
    produce(locals_.back().scopes, locals_.back().end);
    locals_.pop_back();
  }
}

// The anchor starts at 0 when the top frame's begin match reached the previous line's end,
// otherwise at -1. The while frames are collected along the innermost_while chain and checked
// outermost first: frames 1 and 4 are checked in that order. The first that does not match its
// while pattern, or whose search fails, is popped with every frame above it, and deeper ones go
// unchecked. A matching condition is scoped by the rule's end_captures and moves line_pos past it.
void Tokenizer::check_while_conditions(std::string_view text, bool& is_first_line, int& line_pos, int& anchor) {
  anchor = stack_.back().begin_captured_eol ? 0 : -1;
  std::vector<std::size_t>& whiles = whiles_;
  whiles.clear();
  for (int i = stack_.back().innermost_while; i >= 0; i = i > 0 ? stack_[static_cast<std::size_t>(i) - 1].innermost_while : -1) {
    whiles.push_back(static_cast<std::size_t>(i));
  }
  std::reverse(whiles.begin(), whiles.end());
  Captures& captures = while_captures_;
  for (std::size_t index : whiles) {
    const Rule& rule = *stack_[index].rule;
    bool allow_g = line_pos == anchor;
    const auto& scanner = while_scanner_for(rule, is_first_line, allow_g);
    int rule_id = 0;
    SearchResult r = scanner_.search(scanner, stack_[index].end_rule.get(), is_first_line, allow_g, text, line_pos,
                                     rule_id, captures);
    if (r != SearchResult::Match || rule_id != kWhileRuleId) {
      stack_.resize(index);
      break;
    }
    if (!captures.empty()) {
      produce(stack_[index].content_scopes, captures[0].first);
      handle_captures(text, is_first_line, index, rule.end_captures, captures);
      produce(stack_[index].content_scopes, captures[0].second);
      anchor = captures[0].second;
      if (captures[0].second > line_pos) {
        line_pos = captures[0].second;
        is_first_line = false;
      }
    }
  }
  // When the outermost while frame sat at index 0 and failed, nothing is left, so a fresh root
  // frame is pushed.
  if (stack_.empty()) push_frame(root_frame());
}

// The root frame uses one node as both name and content scopes and was entered nowhere (-1);
// in_root_state checks for exactly this shape.
Frame Tokenizer::root_frame() {
  ScopeRef root(pool_.make(nullptr, compiled_.root_scope));
  return new_frame(compiled_.rule(compiled_.root_rule_id), -1, -1, line_, false, root, root);
}

void Tokenizer::tokenize_string(std::string_view text, bool is_first_line, int line_pos, bool check_while) {
  const int line_length = static_cast<int>(text.size());
  int anchor = -1;
  if (check_while) check_while_conditions(text, is_first_line, line_pos, anchor);
  // Captures tokenized with their own patterns come back here one level deeper.
  struct Depth {
    std::size_t& depth;
    explicit Depth(std::size_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(depth_);
  // depth_ grows by one per nested call, so at most one buffer is added. A deque keeps references
  // to shallower buffers valid while a deeper one is added.
  if (captures_by_depth_.size() < depth_) captures_by_depth_.emplace_back();
  Captures& captures = captures_by_depth_[depth_ - 1];
  while (true) {
    // After any limit the rest of this text, up to its own length (a capture's end in a nested
    // call), is produced in the top frame's content scopes.
    if (abandoned_ || over_budget()) {
      abandoned_ = true;
      produce(stack_.back().content_scopes, line_length);
      return;
    }
    int rule_id = 0;
    SearchResult r = match_rule(text, is_first_line, line_pos, anchor, rule_id, captures);
    if (r == SearchResult::Failed) {
      abandoned_ = true;
      produce(stack_.back().content_scopes, line_length);
      return;
    }
    if (r == SearchResult::NoMatch) {
      produce(stack_.back().content_scopes, line_length);
      return;
    }
    const bool has_advanced = captures[0].second > line_pos;
    // The content scopes cover the text up to the end match; the frame then falls back to its name
    // scopes, so the end text and end captures carry the name but not the content name. The anchor
    // returns to the popped frame's one when it was taken on this line.
    if (rule_id == kEndRuleId) {
      const Rule* popped_rule = stack_.back().rule;
      produce(stack_.back().content_scopes, captures[0].first);
      stack_.back().content_scopes = stack_.back().name_scopes;
      handle_captures(text, is_first_line, stack_.size() - 1, popped_rule->end_captures, captures);
      produce(stack_.back().content_scopes, captures[0].second);
      Frame popped = std::move(stack_.back());
      stack_.pop_back();
      anchor = anchor_pos(popped);
      // An end that matched empty where its frame was entered on this line would pop and push the
      // same frame again without end; the frame stays and the rest of the line is produced in it.
      if (!has_advanced && enter_pos(popped) == line_pos) {
        // Pushed and popped without advancing: stay in the rule rather than loop.
        stack_.push_back(std::move(popped));
        produce(stack_.back().content_scopes, line_length);
        return;
      }
      if (stack_.empty()) push_frame(root_frame());
    } else {
      const Rule* rule = compiled_.rule(rule_id);
      if (!rule) {
        produce(stack_.back().content_scopes, line_length);
        return;
      }
      produce(stack_.back().content_scopes, captures[0].first);
      const std::size_t before_push = stack_.size();
      ScopeRef name = push_name(stack_.back().content_scopes, *rule, text, captures);
      // begin_captured_eol marks a begin match that reaches the end of the text; the next line's
      // while check uses it for the anchor. The frame starts with name scopes for both lists.
      push_frame(new_frame(rule, line_pos, anchor, line_, captures[0].second == line_length, name, name));
      // The anchor moves to the begin match's end, and the content name is pushed only after the
      // begin captures, so the begin text never carries it. An end pattern with back-references is
      // resolved against this line's begin captures.
      if (rule->kind == RuleKind::BeginEnd || rule->kind == RuleKind::BeginWhile) {
        handle_captures(text, is_first_line, stack_.size() - 1, rule->captures, captures);
        produce(stack_.back().content_scopes, captures[0].second);
        anchor = captures[0].second;
        stack_.back().content_scopes = push_content_name(stack_.back().name_scopes, *rule, text, captures);
        if (rule->end.has_back_references) {
          stack_.back().end_rule =
              std::make_shared<ResolvedPattern>(resolve_back_references(rule->end.source, text, captures));
        }
        // A begin that matched empty for a rule already entered at this position is undone, and
        // the rest of the line stays in the frame below.
        if (!has_advanced && has_same_rule_as(before_push)) {
          stack_.pop_back();
          produce(stack_.back().content_scopes, line_length);
          return;
        }
        if (stack_.size() > kMaxStackDepth) {
          // Nesting this deep is no real program: the rest of the text goes plain.
          stopped_ = true;
          abandoned_ = true;
          produce(stack_.back().content_scopes, line_length);
          return;
        }
      } else {
        // A single match is pushed only so its captures have a frame, and popped right after. If
        // it did not advance, the frame below is popped as well unless it is the last one, and the
        // line ends there.
        handle_captures(text, is_first_line, stack_.size() - 1, rule->captures, captures);
        produce(stack_.back().content_scopes, captures[0].second);
        stack_.pop_back();
        if (!has_advanced) {
          if (stack_.size() > 1) stack_.pop_back();
          produce(stack_.back().content_scopes, line_length);
          return;
        }
      }
    }
    // line_pos only moves forward; once it moves, the line no longer counts as first for the rest
    // of it.
    if (captures[0].second > line_pos) {
      line_pos = captures[0].second;
      is_first_line = false;
    }
  }
}

void Tokenizer::start_in_root_state() {
  // Pushes only on an empty stack, so tokenize_line then finds a frame and treats the next line as
  // not first.
  if (stack_.empty()) push_frame(root_frame());
}

bool Tokenizer::in_root_state() const {
  if (stopped_ || stack_.size() != 1) return false;
  const Frame& frame = stack_.front();
  const ScopeNode* root = frame.content_scopes.get();
  return frame.rule && frame.rule->id == compiled_.root_rule_id && !frame.begin_captured_eol && !frame.end_rule &&
         root && root == frame.name_scopes.get() && !root->parent && root->scope == compiled_.root_scope;
}

// allowance_ is an absolute mark against the scanner's running total: 1,000 spent and 500
// remaining give 1,500, saturating at the largest uint64 value instead of wrapping.
void Tokenizer::carry_on(std::uint64_t remaining, std::size_t limited_lines) {
  const std::uint64_t spent = scanner_.work();
  allowance_ = remaining > std::numeric_limits<std::uint64_t>::max() - spent ? std::numeric_limits<std::uint64_t>::max()
                                                                             : spent + remaining;
  limited_lines_ = limited_lines;
}

// line_ goes up first so frames from earlier lines read -1 through enter_pos and anchor_pos. A
// line is first only when no frame exists yet.
void Tokenizer::tokenize_line(std::string_view text, TokenSink& sink) {
  ++line_;
  sink_ = &sink;
  bool is_first_line = stack_.empty();
  if (is_first_line) push_frame(root_frame());
  line_text_ = text;
  last_end_ = 0;
  abandoned_ = false;

  std::string_view scanned = text;
  // A longer line is scanned only up to the start of the character holding byte
  // kMaxHighlightedLineBytes, so no multi-byte character is cut; the bytes after it are produced
  // plain at the end.
  if (text.size() > kMaxHighlightedLineBytes) scanned = text.substr(0, char_boundary(text, kMaxHighlightedLineBytes));
  // After a few lines that ran into a limit the text is taken to be hostile to this grammar, and
  // the rest of it is written plain rather than paying the limit again on every line.
  const std::uint64_t start_work = scanner_.work();
  // For example, a 1,000-byte scanned line may spend 200,000 + 256 * 1,000 = 456,000 units.
  const std::uint64_t line_allowance = kLineWorkBase + kLineWorkPerByte * scanned.size();
  // Skipped when the text is stopped, enough lines were limited or the shared allowance is used
  // up; the whole line is then produced plain in the scope the stack is in.
  if (!stopped_ && limited_lines_ < kMaxLimitedLines && start_work < allowance_) {
    // The limit is the smaller of the line's allowance and what remains of the shared one.
    line_work_limit_ = start_work + std::min(line_allowance, allowance_ - start_work);
    scanner_.start_line();
    scanner_.set_work_limit(line_work_limit_);
    tokenize_string(scanned, is_first_line, 0, true);
    // A line that spent most of its allowance counts as limited too: many such lines would
    // otherwise add up to as much as the limit was meant to prevent.
    if (abandoned_ || scanner_.work() - start_work > line_allowance / 2) ++limited_lines_;
  }
  // The rest of the line (all of it when not tokenized), in the scope reached there.
  produce(stack_.back().content_scopes, static_cast<int>(text.size()));
  // The text view and the sink are valid only during this call, so neither is kept.
  line_text_ = {};
  sink_ = nullptr;
}

}  // namespace glyphite::highlight
