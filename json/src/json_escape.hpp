// String and integer forms shared by the JSON writers.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include <tarnwick/utf8.hpp>

namespace tarnwick::json::detail {

inline constexpr char kHex[] = "0123456789abcdef";

// Strict writers refuse what JSON cannot hold; lossy ones replace it (one U+FFFD for each
// maximal ill-formed UTF-8 subpart, null for NaN, infinities and non-JSON values) because their callers have no error
// channel.
enum class Mode { Strict, Lossy };

inline bool append_string(std::string& out, std::string_view text, Mode mode) {
  out += '"';
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i == n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const DecodedCodePoint decoded = decode_utf8(text, i);
      if (decoded.valid) {
        out.append(text.data() + i, decoded.length);
      } else {
        if (mode == Mode::Strict) return false;
        append_utf8(out, replacement_character);
      }
      i += decoded.length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, 6);
      }
    }
    ++i;
  }
  out += '"';
  return true;
}

template <typename Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, ptr);
}

}  // namespace tarnwick::json::detail
