#include "glyphite/highlight.hpp"
#include <tarnwick/json.hpp>
#include "glyphite/render.hpp"

namespace glyphite {

std::expected<std::string, std::string> json_to_html_with_theme(std::string_view text, std::string_view /*theme*/) {
  // Reading and writing in one pass; the writer cannot fail on what the reader accepted, so
  // a failure here is always the reader's.
  auto pretty = tarnwick::json::reformat_json_pretty(text);
  if (!pretty) return std::unexpected("Invalid JSON: " + pretty.error());

  const SyntaxSet& set = load_syntax_set();
  const Grammar* grammar = find_grammar_for_token(set, "JSON");
  if (!grammar) grammar = find_grammar_for_token(set, "json");
  if (!grammar) return std::unexpected(std::string("JSON syntax not found"));
  return highlight_block(*grammar, set, "json", *pretty);
}

}  // namespace glyphite
