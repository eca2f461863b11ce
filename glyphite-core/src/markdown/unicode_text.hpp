// The few Unicode text operations the Markdown path needs beyond the shared UTF-8 helpers:
// white-space trimming and lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tarnwick/utf8.hpp>

namespace glyphite::markdown {

using tarnwick::append_utf8;
using tarnwick::decode_utf8;
using tarnwick::DecodedCodePoint;

bool is_white_space(char32_t code_point);

// Without characters of the White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// Every character lower-cased by the Unicode default (context-free) mapping.
std::string lowercase_text(std::string_view text);

// The lower-cased form of the first `max_code_points` characters only; enough to test a
// prefix of the lower-cased text, since no character lower-cases to nothing.
std::string lowercase_prefix(std::string_view text, std::size_t max_code_points);

}  // namespace glyphite::markdown
