// The class-span HTML writer, a sink of the tokenizer, and the public highlighting calls.
#include <oniguruma.h>

#include "highlight/grammar_internal.hpp"
#include "highlight/scope_stack.hpp"
#include "highlight/tokenizer.hpp"

namespace glyphite {

namespace highlight {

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

// Writes tokens as nested spans, one per scope. Spans are kept open across tokens and lines
// while the scope node stays the same, so a scope that covers many tokens is one span.
class ClassSpanWriter final : public TokenSink {
 public:
  std::string out;

  void token(ScopeNode* node, std::string_view text) override {
    if (open_.empty() || open_.back().get() != node) {
      // Find the deepest open span that is an ancestor of `node`.
      opening_.clear();
      ScopeNode* x = node;
      while (x && !(x->depth < open_.size() && open_[x->depth].get() == x)) {
        opening_.push_back(x);
        x = x->parent;
      }
      std::size_t keep = x ? x->depth + 1 : 0;
      while (open_.size() > keep) {
        out += "</span>";
        open_.pop_back();
      }
      for (std::size_t i = opening_.size(); i-- > 0;) {
        out += opening_[i]->scope->open_tag;
        open_.emplace_back(opening_[i]);
      }
    }
    append_escaped(out, text);
  }

  void close_all() {
    for (std::size_t i = 0; i < open_.size(); ++i) out += "</span>";
    open_.clear();
  }

 private:
  std::vector<ScopeRef> open_;  // spans written and not yet closed, outermost first
  std::vector<ScopeNode*> opening_;
};

}  // namespace

}  // namespace highlight

struct ClassSpanHighlighter::Impl {
  // The tokenizer owns the scope pool, so it is declared before the writer that holds nodes.
  highlight::Tokenizer tokenizer;
  highlight::ClassSpanWriter writer;
  std::string repaired;

  Impl(highlight::CompiledGrammar& compiled, std::uint64_t allowance) : tokenizer(compiled, allowance) {}

  std::expected<void, std::string> highlight(std::string_view input) {
    if (input.empty() || input.back() != '\n') return std::unexpected("a line must end with a newline");
    std::string_view text = highlight::make_valid_utf8(input, repaired) ? std::string_view(repaired) : input;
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
