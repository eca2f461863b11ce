// UTF-8 decoding and repair, shared by the JSON reader and writers, the rendering library,
// the platform layer and the host. Ill-formed input is measured the way browsers decode it:
// each maximal ill-formed subpart (the longest start of a well-formed sequence, or else one
// byte) counts as one fault and is repaired as one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr char32_t replacement_character = 0xFFFD;

// One decoded code point. Ill-formed input decodes as U+FFFD over its maximal ill-formed
// subpart (at least one byte), so decoding always moves forward.
struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

inline DecodedCodePoint decode_utf8(std::string_view text, std::size_t offset) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const std::size_t available = text.size() - offset;
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {replacement_character, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < needed; ++i) {
    const unsigned char min = i == 0 ? low : 0x80;
    const unsigned char max = i == 0 ? high : 0xBF;
    if (length >= available || p[length] < min || p[length] > max) return {replacement_character, length, false};
    code_point = (code_point << 6) | (p[length] & 0x3F);
    ++length;
  }
  return {code_point, length, true};
}

// Length of the well-formed sequence that starts `text` (1 to 4), or 0 when it is not one.
inline std::size_t utf8_sequence_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const DecodedCodePoint decoded = decode_utf8(text, 0);
  return decoded.valid ? decoded.length : 0;
}

inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

struct Utf8Fault {
  std::size_t valid_up_to = 0;        // bytes before the fault are valid UTF-8
  std::optional<std::size_t> length;  // bytes of the bad sequence; none when the text ends inside one
};

// The first fault of the text, or none when it is valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view text) noexcept;

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from
// index I".
std::string describe_utf8_fault(const Utf8Fault& fault);

// The text with every maximal ill-formed subpart replaced by one U+FFFD; everything else kept.
std::string utf8_lossy(std::string_view text);

// Whether every sequence is the shortest form of a scalar value: no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// What may stand in a repaired text: NUL kept, or NUL replaced by U+FFFD as well (CommonMark
// replaces it).
enum class Utf8Nul { keep, replace };

// `text` itself when it needs no repair, so valid input is never copied; otherwise the
// repaired copy, made in `storage`.
std::string_view utf8_repaired(std::string_view text, std::string& storage, Utf8Nul nul = Utf8Nul::keep);

}  // namespace tarnwick
