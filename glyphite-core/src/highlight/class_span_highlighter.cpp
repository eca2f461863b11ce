// The public highlighting calls: the tokenizer with the class-span writer as its sink.
#include "highlight/grammar_internal.hpp"
#include "highlight/scope_stack.hpp"
#include "highlight/class_span_writer.hpp"
#include "highlight/tokenizer.hpp"

#include <tarnwick/utf8.hpp>

namespace glyphite {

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

std::string highlight_block(const Grammar& grammar, const SyntaxSet& /*set*/, std::string_view language,
                            std::string_view code, HighlightBudget* budget) {
  HighlightBudget own;
  if (!budget) budget = &own;
  ClassSpanHighlighter::Impl impl(grammar.compiled_grammar(), budget->remaining());
  // The block is written in place: highlighted HTML is several times the size of the code.
  std::string& out = impl.writer.out;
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
    (void)impl.highlight(line);  // a failed line is left out; the next one goes on
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  budget->spend(impl.tokenizer.work());
  impl.writer.close_all();
  std::string block = std::move(out);
  block += "</code></pre></div>";
  return block;
}

}  // namespace glyphite
