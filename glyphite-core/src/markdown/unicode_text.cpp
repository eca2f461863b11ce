/*
 * Trims and lower-cases UTF-8 text through the shared decode_utf8 and append_utf8 helpers. Each
 * code point is lower-cased by an ASCII shortcut, one special case or a search of a sorted table
 * of runs, and is then encoded again.
 */
#include "unicode_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace glyphite::markdown {
namespace {

struct LowercaseRun {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t stride;
  std::int32_t delta;
};

constexpr LowercaseRun lowercase_runs[] = {
#include "lowercase_table.inc"
};

void append_lowercase(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point));
    return;
  }
  if (code_point == 0x130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE: i + COMBINING DOT ABOVE
    out.push_back('i');
    append_utf8(out, 0x307);
    return;
  }
  // Only the last run starting at or before the code point is tried, so the runs must be sorted by
  // first and must not overlap. It applies when the point is within last and a whole number of
  // strides from first: with first 0x100 and stride 2, 0x102 is mapped but 0x101 is not.
  const auto* run = std::upper_bound(std::begin(lowercase_runs), std::end(lowercase_runs), code_point,
                                     [](char32_t cp, const LowercaseRun& r) { return cp < r.first; });
  if (run != std::begin(lowercase_runs)) {
    --run;
    if (code_point <= run->last && (code_point - run->first) % run->stride == 0) {
      // Widened to 64 bits so that a negative delta subtracts instead of wrapping.
      code_point = static_cast<char32_t>(static_cast<std::int64_t>(code_point) + run->delta);
    }
  }
  append_utf8(out, code_point);
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedCodePoint decoded = decode_utf8(text, begin);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedCodePoint decoded = decode_utf8(text, start);
    // A character that does not end exactly at end, such as one left by a stray continuation byte,
    // stops the trim. U+3000 (E3 80 80) at the end steps back two bytes, decodes three bytes and
    // is removed.
    if (!decoded.valid || start + decoded.length != end || !is_white_space(decoded.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lowercase_text(std::string_view text) {
  // A text never has fewer bytes than code points, so this limit lowers the whole text.
  return lowercase_prefix(text, text.size());
}

std::string lowercase_prefix(std::string_view text, std::size_t max_code_points) {
  std::string out;
  out.reserve(std::min(text.size(), max_code_points * 4));
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < max_code_points; ++n) {
    const DecodedCodePoint decoded = decode_utf8(text, i);
    append_lowercase(out, decoded.code_point);
    i += decoded.length;
  }
  return out;
}

}  // namespace glyphite::markdown
