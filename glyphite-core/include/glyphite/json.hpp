// Strict JSON reader and the writers shared by the rendering library and the host.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glyphite::json {

// Objects are std::map, so members are ordered by key bytes.
using Value = nlohmann::json;

// One RFC 8259 document, white space around it allowed. At most 127 nested levels; the later
// of two equal keys wins. Error text: message + " at line " + L + " column " + C.
std::expected<Value, std::string> parse_json_value(std::string_view text);

// Two-space indentation, "{}" / "[]" for empty containers, no trailing newline.
std::expected<std::string, std::string> write_json_pretty(const Value& value);

// The same forms without any white space.
std::string write_json_compact(const Value& value);

// Building blocks for writers that need their own member order (records sent to pages).
void append_json_string(std::string& out, std::string_view text);
void append_json_double(std::string& out, double value);  // shortest form: 1.0, 1e16, 1.5e-7

}  // namespace glyphite::json
