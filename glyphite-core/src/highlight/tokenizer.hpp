// The TextMate tokenizer: runs a grammar's rules over lines and reports each token, with the
// scopes that cover it, to a sink. It follows the reference engine step by step (rule stack, \G
// anchor position, while conditions, captures tokenized with their own patterns, the guards
// against rules that match without advancing), so a grammar gives the scopes its authors tested.
//
// Work is bounded and counted, never timed, so one text always gives the same tokens: a line
// may spend work in proportion to its length, a highlighter's lines share one allowance, the
// rule stack and the captures tokenized inside captures have depth limits, and after
// kMaxLimitedLines lines that ran into a limit (or spent most of theirs) nothing more is
// tokenized. Whatever is left after a limit is reported as plain text in the scope that was
// current.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "highlight/grammar_internal.hpp"
#include "highlight/scanner.hpp"
#include "highlight/scope_stack.hpp"

namespace glyphite::highlight {

class TokenSink {
 public:
  // `text` is covered by exactly the scopes of `scopes` (outermost first along its parents).
  virtual void token(ScopeNode* scopes, std::string_view text) = 0;

 protected:
  ~TokenSink() = default;
};

constexpr std::size_t kMaxHighlightedLineBytes = 256 * 1024;
constexpr std::size_t kMaxStackDepth = 1000;
// Captures tokenized with their own patterns inside such captures, at most this deep. Each level
// is a call deeper and reads its capture again, so a line that nests them without end (a grammar
// whose capture includes the rule that captured it) would grow the call stack and the work with
// the square of its length. Real code nests a few levels; past the limit the rest of the line is
// plain.
constexpr std::size_t kMaxCaptureDepth = 64;
constexpr std::size_t kMaxLimitedLines = 8;
// A line's allowance: a base for short lines and a share per byte, above what real files use
// (20 to 150 units per byte; a unit is some tens of nanoseconds), low enough that a hostile
// line of 64 KB ends within a few tenths of a second.
constexpr std::uint64_t kLineWorkBase = 200'000;
constexpr std::uint64_t kLineWorkPerByte = 256;

struct Frame {
  const Rule* rule = nullptr;
  int enter_pos = -1;
  int anchor_pos = -1;
  std::uint64_t line = 0;  // positions are only meaningful on the line they were taken on
  bool begin_captured_eol = false;
  std::shared_ptr<ResolvedPattern> end_rule;  // end or while pattern with back-references resolved
  ScopeRef name_scopes;
  ScopeRef content_scopes;
  // Index of the innermost begin/while frame at or below this one, -1 if none: the while
  // conditions are checked at every line start without walking the whole stack.
  int innermost_while = -1;
  // Injections whose selector matches `content_scopes`, worked out once per scope list.
  const ScopeNode* injections_for = nullptr;
  std::vector<std::uint32_t> injections;
};

class Tokenizer {
 public:
  // `allowance`: the work all lines of this text may spend together.
  Tokenizer(CompiledGrammar& compiled, std::uint64_t allowance, std::size_t set_search_max_line = kSetSearchMaxLine);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  ~Tokenizer();

  // One line of valid UTF-8 that ends with '\n'.
  void tokenize_line(std::string_view line, TokenSink& sink);

  // The work spent so far, in the scanner's units.
  std::uint64_t work() const { return scanner_.work(); }

  // For a text tokenized in chunks. A line's tokens depend only on the line and on what these
  // calls expose: the rule stack, whether it is the text's first line, the lines that ran into a
  // limit and the allowance left. So a chunk that starts in the root state may be tokenized
  // apart from the chunks before it, and carries on from their real count and allowance.
  // The state after a line that ended in the root rule alone: the next line is not the first.
  void start_in_root_state();
  // Only the root rule's frame, as start_in_root_state() leaves it, and not stopped.
  bool in_root_state() const;
  // The root frame's scope node, whose span a writer keeps open throughout; null before any line.
  ScopeNode* root_scopes() const { return stack_.empty() ? nullptr : stack_.front().content_scopes.get(); }
  std::size_t limited_lines() const { return limited_lines_; }
  // From here on the text may spend `remaining` more work, with `limited_lines` already counted.
  void carry_on(std::uint64_t remaining, std::size_t limited_lines);

 private:
  void produce(const ScopeRef& scopes, int end_index);
  const CompiledScanner& scanner_for(const Rule& rule, bool allow_a, bool allow_g);
  const CompiledScanner& while_scanner_for(const Rule& rule, bool allow_a, bool allow_g);
  SearchResult match_rule(std::string_view text, bool is_first_line, int line_pos, int anchor, int& rule_id,
                          Captures& captures);
  const std::vector<std::uint32_t>& injections_of(Frame& frame);
  void push_frame(Frame frame);
  bool has_same_rule_as(std::size_t before_push_size) const;
  void handle_captures(std::string_view text, bool is_first_line, std::size_t frame_index,
                       const std::vector<const Rule*>& rules, const Captures& captures);
  void check_while_conditions(std::string_view text, bool& is_first_line, int& line_pos, int& anchor);
  void tokenize_string(std::string_view text, bool is_first_line, int line_pos, bool check_while);
  bool over_budget();
  Frame root_frame();
  ScopeRef push_scopes(const ScopeRef& base, bool has, bool has_captures, const std::string& name,
                       const std::vector<const ScopeName*>& scopes, std::string_view text, const Captures& captures);
  ScopeRef push_name(const ScopeRef& base, const Rule& rule, std::string_view text, const Captures& captures);
  ScopeRef push_content_name(const ScopeRef& base, const Rule& rule, std::string_view text, const Captures& captures);
  const ScopeName* dynamic_scope(std::string_view name);
  int enter_pos(const Frame& f) const { return f.line == line_ ? f.enter_pos : -1; }
  int anchor_pos(const Frame& f) const { return f.line == line_ ? f.anchor_pos : -1; }

  CompiledGrammar& compiled_;
  ScopePool pool_;  // declared before every ScopeRef member so it outlives them
  Scanner scanner_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, std::unique_ptr<ScopeName>> dynamic_names_;
  TokenSink* sink_ = nullptr;
  std::string_view line_text_;  // the whole current line (the tokenizer may see a prefix)
  std::uint64_t line_ = 0;
  int last_end_ = 0;
  bool abandoned_ = false;  // this line ran into a limit
  bool stopped_ = false;    // nothing more is tokenized in this text
  std::size_t limited_lines_ = 0;
  std::uint64_t allowance_ = 0;
  std::uint64_t line_work_limit_ = 0;

  // Buffers kept from line to line, so that a line in the steady state allocates nothing.
  struct OpenCapture {
    ScopeRef scopes;
    int end;
  };
  std::deque<Captures> captures_by_depth_;  // one per nesting of tokenize_string
  std::size_t depth_ = 0;
  std::vector<OpenCapture> locals_;  // open captures of every handle_captures under way
  std::vector<Frame> set_aside_;     // frames above a capture being tokenized
  std::vector<std::size_t> whiles_;
  Captures while_captures_;
  Captures injection_best_;
  Captures injection_candidate_;
};

}  // namespace glyphite::highlight
