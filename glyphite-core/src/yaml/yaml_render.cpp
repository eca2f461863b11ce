/*
 * Parses the YAML text, writes the value back out as block-style YAML and highlights that text as
 * a YAML block. Parse and write failures come back as prefixed error strings.
 */
#include "glyphite/highlight.hpp"
#include "glyphite/render.hpp"
#include "glyphite/yaml.hpp"

namespace glyphite {

std::expected<std::string, std::string> yaml_to_html_with_theme(std::string_view text, std::string_view /*theme*/) {
  auto value = yaml::parse_yaml_value(text);
  if (!value) return std::unexpected("Invalid YAML: " + value.error());
  auto written = yaml::write_yaml_text(*value);
  if (!written) return std::unexpected("Failed to pretty-print YAML: " + written.error());

  const SyntaxSet& set = load_syntax_set();
  const Grammar* grammar = nullptr;
  // The first token that has a grammar wins. The error comes only when none of the three has one.
  for (std::string_view token : {"YAML", "yaml", "yml"}) {
    grammar = find_grammar_for_token(set, token);
    if (grammar) break;
  }
  if (!grammar) return std::unexpected(std::string("YAML syntax not found"));
  return highlight_block(*grammar, set, "yaml", *written);
}

}  // namespace glyphite
