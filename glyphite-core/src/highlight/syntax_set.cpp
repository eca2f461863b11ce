// The built-in grammar set: unpacking, the process-wide instance and lookup by token.
#include <brotli/decode.h>

#include "highlight/grammar_internal.hpp"

namespace glyphite {

namespace {

// Folds only A to Z to lower case, so any other byte, including every byte of a multi-byte UTF-8
// character, must match exactly; strings of different lengths never match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Decompresses into a buffer of exactly raw_size bytes and accepts it only when Brotli succeeds
// and fills the whole buffer, then parses without exceptions; a failed decode, a short output, a
// parse error or JSON that is not an object all lead to the fallback below.
highlight::RawJson unpack(const highlight::PackedGrammar& packed) {
  std::string text(packed.raw_size, '\0');
  std::size_t size = text.size();
  auto result = BrotliDecoderDecompress(packed.data.size(), packed.data.data(), &size,
                                        reinterpret_cast<std::uint8_t*>(text.data()));
  if (result == BROTLI_DECODER_RESULT_SUCCESS && size == text.size()) {
    auto doc = highlight::RawJson::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_object()) return doc;
  }
  // Damaged built-in data: the grammar still works, as plain text in its scope.
  return highlight::RawJson{{"scopeName", std::string(packed.scope)}, {"patterns", highlight::RawJson::array()}};
}

}  // namespace

// Unpacking runs once per grammar, on first use; call_once makes threads that ask at the same time
// wait for that single result.
const highlight::RawJson* Grammar::document() const {
  std::call_once(raw_once, [this] { raw = std::make_unique<highlight::RawJson>(unpack(*packed)); });
  return raw.get();
}

highlight::CompiledGrammar& Grammar::compiled_grammar() const {
  std::call_once(compiled_once, [this] { compiled = highlight::compile_grammar(*this); });
  return *compiled;
}

std::string_view grammar_name(const Grammar& grammar) { return grammar.name; }
std::span<const std::string> grammar_extensions(const Grammar& grammar) { return grammar.extensions; }
std::string_view grammar_scope(const Grammar& grammar) { return grammar.scope; }

SyntaxSet::SyntaxSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyntaxSet::SyntaxSet(SyntaxSet&&) noexcept = default;
SyntaxSet& SyntaxSet::operator=(SyntaxSet&&) noexcept = default;
SyntaxSet::~SyntaxSet() = default;

// size() counts only the first `visible` grammars, while operator[] goes through at(), so it
// reaches every loaded grammar and throws only past the last of them.
std::size_t SyntaxSet::size() const noexcept { return impl_->visible; }
const Grammar& SyntaxSet::operator[](std::size_t index) const { return *impl_->grammars.at(index); }

// Every packed grammar is loaded and entered in by_scope, including those past
// kVisibleGrammarCount that size() does not count.
SyntaxSet load_default_syntaxes() {
  auto impl = std::make_unique<SyntaxSet::Impl>();
  impl->grammars.reserve(highlight::kPackedGrammarCount);
  for (std::size_t i = 0; i < highlight::kPackedGrammarCount; ++i) {
    const auto& packed = highlight::kPackedGrammars[i];
    auto grammar = std::make_unique<Grammar>();
    grammar->name = packed.name;
    grammar->extensions.assign(packed.tokens.begin(), packed.tokens.end());
    grammar->scope = packed.scope;
    grammar->packed = &packed;
    // The back pointer stays valid after the Impl moves into the SyntaxSet, because only the
    // unique_ptr moves and the Impl keeps its address.
    grammar->set = impl.get();
    impl->grammars.push_back(std::move(grammar));
  }
  impl->visible = highlight::kVisibleGrammarCount;
  for (const auto& grammar : impl->grammars) impl->by_scope.emplace(grammar->scope, grammar.get());
  return SyntaxSet(std::move(impl));
}

const SyntaxSet& load_syntax_set() {
  // Never freed: threads may still be highlighting while the process exits.
  static std::once_flag once;
  static SyntaxSet* set = nullptr;
  // call_once builds the set exactly once, even when several threads ask for it first at the same
  // time.
  std::call_once(once, [] { set = new SyntaxSet(load_default_syntaxes()); });
  return *set;
}

// Only visible grammars are searched: extensions first across all of them, then names, each scan
// running from the last grammar down, so a later grammar wins a tie. For example, token "PY"
// matches an extension "py" before any grammar named "py" is considered.
const Grammar* find_grammar_for_token(const SyntaxSet& set, std::string_view token) {
  const auto& grammars = set.impl().grammars;
  const std::size_t count = set.size();
  for (std::size_t i = count; i-- > 0;) {
    for (const auto& extension : grammars[i]->extensions) {
      if (equal_ignoring_ascii_case(extension, token)) return grammars[i].get();
    }
  }
  for (std::size_t i = count; i-- > 0;) {
    if (equal_ignoring_ascii_case(grammars[i]->name, token)) return grammars[i].get();
  }
  return nullptr;
}

}  // namespace glyphite
