// Strict JSON reader and the writers shared by the rendering library, the platform layer and
// the host.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::json {

// Objects are std::map, so members are ordered by key bytes.
using Value = nlohmann::json;

// One RFC 8259 document, white space around it allowed. At most 127 nested levels; the later
// of two equal keys wins. Error text: message + " at line " + L + " column " + C.
std::expected<Value, std::string> parse_json_value(std::string_view text);

// Two-space indentation, "{}" / "[]" for empty containers, no trailing newline. Integers
// as integers, other numbers in the shortest form that reads back (see append_json_double).
// Refuses what JSON cannot hold: NaN and infinities, text that is not valid UTF-8, binary.
std::expected<std::string, std::string> write_json_pretty(const Value& value);

// parse_json_value followed by write_json_pretty, giving the same text, in one pass over a
// compact tree instead of a tree of maps: several times faster and smaller for large
// documents. Writing what the reader accepted cannot fail, so an error is the reader's text.
std::expected<std::string, std::string> reformat_json_pretty(std::string_view text);

// The same forms without any white space. It cannot fail: what JSON cannot hold is written
// as null, and each maximal ill-formed UTF-8 subpart as one U+FFFD, so the result is always
// valid JSON.
std::string write_json_compact(const Value& value);

// Building blocks for writers that need their own member order (records sent to pages).
// Both write valid JSON whatever they get, like write_json_compact.
void append_json_string(std::string& out, std::string_view text);
// Shortest digits placed by the decimal exponent: 1.0, 0.5, 1000000000000000.0, 1e16,
// 0.00001, 1e-6, 1.5e-7, -0.0; NaN and infinities as null.
void append_json_double(std::string& out, double value);

}  // namespace tarnwick::json
