// Whole JSON and YAML documents as one highlighted block.
//
// The document is parsed, written out again in a normalised form (JSON pretty-printed with
// sorted keys, YAML as block style in source order) and highlighted with the grammar for its
// language. The theme argument is accepted for symmetry with the Markdown renderer and never
// read: colours come only from the stylesheet (theme.hpp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace glyphite {

// "<div class="highlight"><pre><code class="language-json">…</code></pre></div>", or
// "Invalid JSON: …", "Failed to pretty-print JSON: …", "JSON syntax not found".
std::expected<std::string, std::string> json_to_html_with_theme(std::string_view text, std::string_view theme);

// The same with class "language-yaml", or "Invalid YAML: …", "Failed to pretty-print
// YAML: …", "YAML syntax not found".
std::expected<std::string, std::string> yaml_to_html_with_theme(std::string_view text, std::string_view theme);

}  // namespace glyphite
