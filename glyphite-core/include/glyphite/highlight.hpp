// Syntax highlighting into class-span HTML.
//
// The grammar set is process-wide: built once on first use, then read-only and shared by
// every thread. Each grammar compiles its patterns the first time it highlights something.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace glyphite {

struct Grammar;  // defined by the highlighter; reach it through the accessors below

std::string_view grammar_name(const Grammar& grammar);
std::span<const std::string> grammar_extensions(const Grammar& grammar);
std::string_view grammar_scope(const Grammar& grammar);

class SyntaxSet {
 public:
  struct Impl;
  explicit SyntaxSet(std::unique_ptr<Impl> impl);
  SyntaxSet(SyntaxSet&&) noexcept;
  SyntaxSet& operator=(SyntaxSet&&) noexcept;
  ~SyntaxSet();

  std::size_t size() const noexcept;
  const Grammar& operator[](std::size_t index) const;  // in set order
  Impl& impl() const noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The built-in grammars (newline variant), freshly unpacked.
SyntaxSet load_default_syntaxes();

// The process-wide set, built under a one-time guard on first call.
const SyntaxSet& load_syntax_set();

// Extension tokens from the last grammar to the first, then names likewise; whole strings,
// ASCII letters compared without regard to case. Null when nothing matches.
const Grammar* find_grammar_for_token(const SyntaxSet& set, std::string_view token);

// The highlighting work one document may spend over all its blocks, counted in the
// highlighter's own units (pattern searches and the text they cover) rather than time, so the
// same document always gives the same HTML. Past it, a block's rest is written plain, and the
// caller writes later blocks as plain code.
class HighlightBudget {
 public:
  // Far above what real documents need: about 15 MB of C++, 60 MB of pretty JSON.
  static constexpr std::uint64_t kDocumentWork = 500'000'000;

  // What one block may spend at most, whatever the document has left: a base and the line
  // allowance's share per byte. Each line is bounded by its own allowance, but a block of many
  // short lines, each spending much of its own, would add up to seconds; past this the rest of
  // the block is written plain in the scope that was open.
  static constexpr std::uint64_t kBlockWorkBase = 4'000'000;
  static constexpr std::uint64_t kBlockWorkPerByte = 256;
  static constexpr std::uint64_t block_allowance(std::size_t code_bytes) noexcept {
    return kBlockWorkBase + kBlockWorkPerByte * static_cast<std::uint64_t>(code_bytes);
  }

  explicit HighlightBudget(std::uint64_t units = kDocumentWork) noexcept : limit_(units) {}
  bool exhausted() const noexcept { return used_ >= limit_; }
  std::uint64_t remaining() const noexcept { return exhausted() ? 0 : limit_ - used_; }
  void spend(std::uint64_t units) noexcept { used_ = units > limit_ - std::min(used_, limit_) ? limit_ : used_ + units; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// Generator of highlighted HTML for one text. Parse state and open spans carry from line
// to line.
class ClassSpanHighlighter {
 public:
  struct Impl;
  explicit ClassSpanHighlighter(std::unique_ptr<Impl> impl);
  ClassSpanHighlighter(ClassSpanHighlighter&&) noexcept;
  ClassSpanHighlighter& operator=(ClassSpanHighlighter&&) noexcept;
  ~ClassSpanHighlighter();
  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

ClassSpanHighlighter new_class_span_highlighter(const Grammar& grammar, const SyntaxSet& set);

// `line` must end with '\n'. On failure nothing is appended for the line.
std::expected<void, std::string> highlight_line(ClassSpanHighlighter& generator, std::string_view line);

// Closes every open span and hands over the whole text.
std::string finish_highlighted_html(ClassSpanHighlighter& generator);

// The whole procedure for a text: split into lines (LF or CR LF, a last line without a
// newline counts, the empty rest after a final newline does not), give each line one '\n',
// skip lines that fail, and wrap the result as
//   <div class="highlight"><pre><code class="language-LANGUAGE">…</code></pre></div>
// with LANGUAGE written unchanged and unescaped.
// `budget`, when given, is the document's and is charged with this block's work; without one
// the block has an allowance of its own.
std::string highlight_block(const Grammar& grammar, const SyntaxSet& set, std::string_view language,
                            std::string_view code, HighlightBudget* budget = nullptr);

// The same block with an allowance of its own, and the work it spent. A block whose work stays
// below both this allowance and a budget's remaining work is exactly the block highlight_block
// writes with that budget, so blocks may be highlighted apart and charged afterwards in order.
struct HighlightedBlock {
  std::string html;
  std::uint64_t work = 0;
};
HighlightedBlock highlight_block_with_allowance(const Grammar& grammar, const SyntaxSet& set,
                                                std::string_view language, std::string_view code,
                                                std::uint64_t allowance);

// One long block highlighted as chunks that may run on several threads at once, giving exactly
// the block highlight_block_with_allowance writes. The code is cut at line starts where the
// grammar's root state is likely (a line at column 0 after a blank one). Every chunk but the
// first may be tokenized ahead, from the root state; the walk then goes through the chunks in
// order with the real state and takes a chunk's speculative output from the first line where
// the real state is the root state and the speculative run was in it as well, after tokenizing
// any lines before it itself. A chunk the walk reaches before anyone speculated it is tokenized
// by the walk alone, so the walk never does more than one thread highlighting the block would.
class ChunkedBlock {
 public:
  // Blocks below kMinBytes are not worth cutting; chunks are about kChunkBytes long.
  static constexpr std::size_t kMinBytes = 96 * 1024;
  static constexpr std::size_t kChunkBytes = 32 * 1024;

  ChunkedBlock(const Grammar& grammar, std::string_view language, std::string_view code,
               std::size_t chunk_bytes = kChunkBytes);
  ChunkedBlock(const ChunkedBlock&) = delete;
  ChunkedBlock& operator=(const ChunkedBlock&) = delete;
  ~ChunkedBlock();

  std::size_t chunk_count() const noexcept;
  // Where chunk `index` starts in the code, in bytes.
  std::size_t chunk_start(std::size_t index) const noexcept;

  // Tokenizes chunk `index` (1 <= index < chunk_count()) from the root state with an allowance
  // of its own, unless the walk has already claimed it. Runs on any thread, beside the walk and
  // other chunks; a failure only leaves the chunk to the walk.
  void speculate(std::size_t index, std::uint64_t allowance) noexcept;

  // The whole block, as highlight_block_with_allowance writes it with `allowance`. Called once;
  // waits only for chunks already being speculated.
  HighlightedBlock walk(std::uint64_t allowance);

  // How many chunks' output the walk took from their speculative runs (all or part of it).
  std::size_t chunks_taken() const noexcept;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace glyphite
