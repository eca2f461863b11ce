// The public highlighting calls: the tokenizer with the class-span writer as its sink.
#include "highlight/grammar_internal.hpp"
#include "highlight/scope_stack.hpp"
#include "highlight/class_span_writer.hpp"
#include "highlight/tokenizer.hpp"

#include <tarnwick/utf8.hpp>

#include <atomic>
#include <exception>
#include <limits>
#include <vector>

namespace glyphite {

namespace {

// The lines of a block as the highlighter takes them: LF or CR LF ends a line, a last piece
// without a newline is a line too, and each is given one '\n'.
class LineCursor {
 public:
  explicit LineCursor(std::string_view code) : code_(code) {}

  bool next(std::string& line) {
    if (start_ >= code_.size()) return false;
    std::size_t newline = code_.find('\n', start_);
    std::size_t stop = newline == std::string_view::npos ? code_.size() : newline;
    std::string_view piece = code_.substr(start_, stop - start_);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line.assign(piece);
    line += '\n';
    start_ = newline == std::string_view::npos ? code_.size() : newline + 1;
    return true;
  }

 private:
  std::string_view code_;
  std::size_t start_ = 0;
};

constexpr std::string_view kBlockClose = "</code></pre></div>";

void open_block(std::string& out, std::string_view language) {
  out += "<div class=\"highlight\"><pre><code class=\"language-";
  out += language;
  out += "\">";
}

}  // namespace

struct ClassSpanHighlighter::Impl {
  // The tokenizer owns the scope pool, so it is declared before the writer that holds nodes.
  highlight::Tokenizer tokenizer;
  highlight::ClassSpanWriter writer;
  std::string repaired;

  Impl(highlight::CompiledGrammar& compiled, std::uint64_t allowance) : tokenizer(compiled, allowance) {}

  std::expected<void, std::string> highlight(std::string_view input) {
    if (input.empty() || input.back() != '\n') return std::unexpected("a line must end with a newline");
    // Oniguruma must see valid UTF-8: one U+FFFD per maximal ill-formed subpart.
    const std::string_view text = tarnwick::utf8_repaired(input, repaired);
    tokenizer.tokenize_line(text, writer);
    return {};
  }
};

ClassSpanHighlighter::ClassSpanHighlighter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClassSpanHighlighter::ClassSpanHighlighter(ClassSpanHighlighter&&) noexcept = default;
ClassSpanHighlighter& ClassSpanHighlighter::operator=(ClassSpanHighlighter&&) noexcept = default;
ClassSpanHighlighter::~ClassSpanHighlighter() = default;

ClassSpanHighlighter new_class_span_highlighter(const Grammar& grammar, const SyntaxSet& /*set*/) {
  // The grammar resolves includes through the set it came from.
  return ClassSpanHighlighter(
      std::make_unique<ClassSpanHighlighter::Impl>(grammar.compiled_grammar(), HighlightBudget::kDocumentWork));
}

std::expected<void, std::string> highlight_line(ClassSpanHighlighter& generator, std::string_view line) {
  return generator.impl().highlight(line);
}

std::string finish_highlighted_html(ClassSpanHighlighter& generator) {
  auto& writer = generator.impl().writer;
  writer.close_all();
  return std::move(writer.out);
}

std::string highlight_block(const Grammar& grammar, const SyntaxSet& set, std::string_view language,
                            std::string_view code, HighlightBudget* budget) {
  HighlightBudget own;
  if (!budget) budget = &own;
  HighlightedBlock block = highlight_block_with_allowance(grammar, set, language, code, budget->remaining());
  budget->spend(block.work);
  return std::move(block.html);
}

HighlightedBlock highlight_block_with_allowance(const Grammar& grammar, const SyntaxSet& /*set*/,
                                                std::string_view language, std::string_view code,
                                                std::uint64_t allowance) {
  allowance = std::min(allowance, HighlightBudget::block_allowance(code.size()));
  ClassSpanHighlighter::Impl impl(grammar.compiled_grammar(), allowance);
  // The block is written in place: highlighted HTML is several times the size of the code.
  std::string& out = impl.writer.out;
  out.reserve(code.size() * 6 + language.size() + 64);
  open_block(out, language);
  LineCursor lines(code);
  for (std::string line; lines.next(line);) (void)impl.highlight(line);  // a failed line is left out
  impl.writer.close_all();
  HighlightedBlock block{std::move(out), impl.tokenizer.work()};
  block.html += kBlockClose;
  return block;
}

// ---- a block in chunks ------------------------------------------------------------------------

namespace {

// Cut points: after about `chunk_bytes`, the first line within a quarter chunk further that
// starts at column 0 after a blank line (where most grammars are back in their root state), or
// failing that the first line start. A short rest joins the last chunk.
std::vector<std::size_t> cut_points(std::string_view code, std::size_t chunk_bytes) {
  std::vector<std::size_t> cuts{0};
  chunk_bytes = std::max<std::size_t>(chunk_bytes, 1);
  auto blank = [&](std::size_t from, std::size_t to) {
    return code.substr(from, to - from).find_first_not_of(" \t\r") == std::string_view::npos;
  };
  while (true) {
    const std::size_t target = cuts.back() + chunk_bytes;
    if (target >= code.size() || code.size() - target < chunk_bytes / 2) break;
    std::size_t first = code.find('\n', target - 1);
    if (first == std::string_view::npos || first + 1 >= code.size()) break;
    ++first;
    std::size_t cut = first;
    const std::size_t window_end = std::min(code.size(), first + chunk_bytes / 4);
    for (std::size_t at = first; at < window_end;) {
      const char c = code[at];
      const bool starts_text = c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '}' && c != ')' && c != ']';
      const std::size_t previous_end = at - 1;  // the '\n' that ends the line before
      const std::size_t newline_before = previous_end == 0 ? std::string_view::npos : code.rfind('\n', previous_end - 1);
      const std::size_t previous_start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
      if (starts_text && blank(previous_start, previous_end)) {
        cut = at;
        break;
      }
      std::size_t next = code.find('\n', at);
      if (next == std::string_view::npos) break;
      at = next + 1;
    }
    if (code.size() - cut < chunk_bytes / 2) break;
    cuts.push_back(cut);
  }
  cuts.push_back(code.size());
  return cuts;
}

// A line start in a speculative run where its state was the root state, with what the run had
// written and spent and how many of its lines had run into a limit before that line.
struct RootPoint {
  std::size_t line = 0;
  std::size_t offset = 0;
  std::uint64_t work = 0;
  std::size_t limited = 0;
};

enum ChunkState : int { kFree, kSpeculating, kSpeculated, kWalked };

struct Speculation {
  std::unique_ptr<ClassSpanHighlighter::Impl> run;
  std::vector<RootPoint> points;
  std::uint64_t allowance = 0;
  std::uint64_t work = 0;
  std::size_t limited_before_last = 0;  // lines that ran into a limit before the chunk's last line
  std::size_t lines = 0;
  bool complete = false;
};

}  // namespace

struct ChunkedBlock::Impl {
  const Grammar& grammar;
  std::string_view language;
  std::string_view code;
  std::vector<std::size_t> cuts;
  std::vector<Speculation> speculations;
  std::unique_ptr<std::atomic<int>[]> states;
  std::size_t taken = 0;
  // Set by the walk once the speculations it met were mostly of no use (code whose cuts are
  // seldom in the root state): chunks not started by then are left to the walk.
  std::atomic<bool> given_up{false};

  std::size_t count() const { return cuts.size() - 1; }
  std::string_view chunk(std::size_t index) const { return code.substr(cuts[index], cuts[index + 1] - cuts[index]); }
};

ChunkedBlock::ChunkedBlock(const Grammar& grammar, std::string_view language, std::string_view code,
                           std::size_t chunk_bytes)
    : impl_(new Impl{grammar, language, code, cut_points(code, chunk_bytes), {}, {}, 0}) {
  impl_->speculations.resize(impl_->count());
  impl_->states.reset(new std::atomic<int>[impl_->count()]);
  for (std::size_t i = 0; i < impl_->count(); ++i) impl_->states[i].store(kFree, std::memory_order_relaxed);
}

ChunkedBlock::~ChunkedBlock() = default;

std::size_t ChunkedBlock::chunk_count() const noexcept { return impl_->count(); }
std::size_t ChunkedBlock::chunk_start(std::size_t index) const noexcept { return impl_->cuts[index]; }
std::size_t ChunkedBlock::chunks_taken() const noexcept { return impl_->taken; }

void ChunkedBlock::speculate(std::size_t index, std::uint64_t allowance) noexcept {
  Impl& impl = *impl_;
  if (index == 0 || index >= impl.count()) return;
  if (impl.given_up.load(std::memory_order_relaxed)) return;
  int expected = kFree;
  if (!impl.states[index].compare_exchange_strong(expected, kSpeculating, std::memory_order_acq_rel)) return;
  Speculation& spec = impl.speculations[index];
  allowance = std::min(allowance, HighlightBudget::block_allowance(impl.code.size()));
  try {
    spec.allowance = allowance;
    spec.run = std::make_unique<ClassSpanHighlighter::Impl>(impl.grammar.compiled_grammar(), allowance);
    auto& tokenizer = spec.run->tokenizer;
    auto& writer = spec.run->writer;
    tokenizer.start_in_root_state();
    writer.assume_open(tokenizer.root_scopes());
    const std::string_view code = impl.chunk(index);
    writer.out.reserve(code.size() * 6);
    LineCursor lines(code);
    std::string line;
    std::size_t n = 0;
    for (; lines.next(line); ++n) {
      if (tokenizer.in_root_state() && writer.close_down_to(tokenizer.root_scopes())) {
        spec.points.push_back({n, writer.out.size(), tokenizer.work(), tokenizer.limited_lines()});
      }
      spec.limited_before_last = tokenizer.limited_lines();
      (void)spec.run->highlight(line);
    }
    spec.work = tokenizer.work();
    spec.lines = n;
    spec.complete = true;
  } catch (...) {
    spec.complete = false;  // the walk tokenizes this chunk itself
    spec.points.clear();
  }
  impl.states[index].store(kSpeculated, std::memory_order_release);
  impl.states[index].notify_all();
}

HighlightedBlock ChunkedBlock::walk(std::uint64_t allowance) {
  Impl& impl = *impl_;
  allowance = std::min(allowance, HighlightBudget::block_allowance(impl.code.size()));
  auto& compiled = impl.grammar.compiled_grammar();
  std::vector<std::string> pieces;
  pieces.emplace_back();
  open_block(pieces.back(), impl.language);

  // The run that carries the real state, and the block's work before it took over.
  std::unique_ptr<ClassSpanHighlighter::Impl> current =
      std::make_unique<ClassSpanHighlighter::Impl>(compiled, allowance);
  current->writer.out.reserve(impl.chunk(0).size() * 6);
  std::uint64_t spent_before = 0;
  std::uint64_t base = 0;  // the current run's work when it took over
  auto block_work = [&] { return spent_before + current->tokenizer.work() - base; };

  std::string line;
  // Over the chunks whose speculation the walk found finished: the lines it took from them and
  // the lines it tokenized again itself.
  std::size_t met = 0;
  std::size_t reused_lines = 0;
  std::size_t redone_lines = 0;
  for (std::size_t index = 0; index < impl.count(); ++index) {
    Speculation* spec = nullptr;
    if (index > 0) {
      int expected = kFree;
      if (!impl.states[index].compare_exchange_strong(expected, kWalked, std::memory_order_acq_rel)) {
        while (impl.states[index].load(std::memory_order_acquire) == kSpeculating) {
          impl.states[index].wait(kSpeculating, std::memory_order_acquire);
        }
        if (impl.speculations[index].complete) spec = &impl.speculations[index];
      }
    }
    const bool met_speculation = spec != nullptr;
    if (met_speculation) ++met;
    LineCursor lines(impl.chunk(index));
    std::size_t point = 0;
    for (std::size_t n = 0;; ++n) {
      if (spec) {
        while (point < spec->points.size() && spec->points[point].line < n) ++point;
        if (point == spec->points.size()) {
          spec = nullptr;  // no root state ahead in this chunk's speculation
        } else if (spec->points[point].line == n && current->tokenizer.in_root_state() &&
                   current->writer.close_down_to(current->tokenizer.root_scopes())) {
          const RootPoint& at = spec->points[point];
          const std::uint64_t used = block_work();
          const std::uint64_t rest = spec->work - at.work;
          const std::size_t limited = current->tokenizer.limited_lines();
          const std::size_t rest_limited = spec->limited_before_last - at.limited;
          // Neither run may have run into its allowance or the limited-line count over the rest of
          // the chunk: below both, every line's tokens are the same whatever was spent before.
          if (spec->work < spec->allowance && used < allowance && rest < allowance - used &&
              spec->limited_before_last < highlight::kMaxLimitedLines &&
              limited + rest_limited < highlight::kMaxLimitedLines) {
            pieces.push_back(std::move(current->writer.out));
            std::string& taken = spec->run->writer.out;
            if (at.offset == 0) {
              pieces.push_back(std::move(taken));
            } else {
              pieces.emplace_back(taken, at.offset);
            }
            taken = std::string();
            current = std::move(spec->run);
            spent_before = used + rest;
            base = current->tokenizer.work();
            current->tokenizer.carry_on(allowance - spent_before, limited + (current->tokenizer.limited_lines() - at.limited));
            ++impl.taken;
            reused_lines += spec->lines - n;
            break;
          }
        }
      }
      if (!lines.next(line)) break;
      (void)current->highlight(line);
      if (met_speculation) ++redone_lines;
    }
    // A speculation passed by is no longer needed.
    if (index > 0) impl.speculations[index] = Speculation{};
    if (met >= 2 && redone_lines > reused_lines) impl.given_up.store(true, std::memory_order_relaxed);
  }
  current->writer.close_all();
  pieces.push_back(std::move(current->writer.out));
  HighlightedBlock block{{}, block_work()};
  std::size_t size = kBlockClose.size();
  for (const auto& piece : pieces) size += piece.size();
  block.html.reserve(size);
  for (auto& piece : pieces) {
    block.html += piece;
    piece = std::string();
  }
  block.html += kBlockClose;
  return block;
}

}  // namespace glyphite
