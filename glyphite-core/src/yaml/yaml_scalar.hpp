// How scalars get their meaning on the way in and keep it on the way out.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "glyphite/yaml.hpp"

namespace glyphite::yaml {

// A scalar by its tag (empty when the source gave none) and, for untagged plain scalars, by
// the YAML 1.2 core schema. Quoted and block scalars without a tag are strings.
std::expected<Node, std::string> resolve_scalar(std::string_view value, std::string_view tag, bool plain);

// The text a scalar node is written as (a string is its own text).
std::string scalar_text(const Node& node);

// Whether a string may be written as a plain scalar without reading back as something else,
// here or in a YAML 1.1 reader ("yes", "off", "<<").
bool plain_keeps_string(std::string_view text);

}  // namespace glyphite::yaml
