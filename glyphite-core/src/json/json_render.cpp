#include "glyphite/highlight.hpp"
#include "glyphite/json.hpp"
#include "glyphite/render.hpp"

namespace glyphite {

std::expected<std::string, std::string> json_to_html_with_theme(std::string_view text, std::string_view /*theme*/) {
  auto value = json::parse_json_value(text);
  if (!value) return std::unexpected("Invalid JSON: " + value.error());
  auto pretty = json::write_json_pretty(*value);
  if (!pretty) return std::unexpected("Failed to pretty-print JSON: " + pretty.error());

  const SyntaxSet& set = load_syntax_set();
  const Grammar* grammar = find_grammar_for_token(set, "JSON");
  if (!grammar) grammar = find_grammar_for_token(set, "json");
  if (!grammar) return std::unexpected(std::string("JSON syntax not found"));
  return highlight_block(*grammar, set, "json", *pretty);
}

}  // namespace glyphite
