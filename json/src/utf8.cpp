#include <tarnwick/utf8.hpp>

#include <cstring>

namespace tarnwick {

namespace {

// Bytes of the longest start of `text` that is valid UTF-8 (and, with Utf8Nul::replace, holds
// no NUL). Eight ASCII bytes are checked at once: most text is ASCII throughout.
std::size_t clean_prefix(std::string_view text, Utf8Nul nul) noexcept {
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  constexpr std::uint64_t low_bits = 0x0101010101010101ull;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      std::uint64_t flagged = word & high_bits;
      if (nul == Utf8Nul::replace) flagged |= (word - low_bits) & ~word & high_bits;
      if (flagged == 0) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0 && nul == Utf8Nul::replace) return i;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const DecodedCodePoint decoded = decode_utf8(text, i);
    if (!decoded.valid) return i;
    i += decoded.length;
  }
  return size;
}

void append_lossy(std::string& out, std::string_view text, Utf8Nul nul) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t clean = clean_prefix(text.substr(i), nul);
    out.append(text.substr(i, clean));
    i += clean;
    if (i == text.size()) break;
    // At a fault: a NUL (when replaced) or an ill-formed subpart, each one U+FFFD.
    const std::size_t length = text[i] == '\0' ? 1 : decode_utf8(text, i).length;
    append_utf8(out, replacement_character);
    i += length;
  }
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) noexcept {
  const std::size_t i = clean_prefix(text, Utf8Nul::keep);
  if (i == text.size()) return std::nullopt;
  Utf8Fault fault{i, decode_utf8(text, i).length};
  // A sequence whose lead promised more bytes than the text has left is incomplete, not
  // invalid: more input could still make it whole.
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead >= 0xC2 && lead <= 0xF4 && i + *fault.length == text.size()) fault.length.reset();
  return fault;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (!fault.length) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(*fault.length) + " bytes from index " +
         std::to_string(fault.valid_up_to);
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lossy(out, text, Utf8Nul::keep);
  return out;
}

bool is_valid_utf8(std::string_view text) noexcept { return clean_prefix(text, Utf8Nul::keep) == text.size(); }

std::string_view utf8_repaired(std::string_view text, std::string& storage, Utf8Nul nul) {
  const std::size_t clean = clean_prefix(text, nul);
  if (clean == text.size()) return text;
  storage.clear();
  storage.reserve(text.size() + 16);
  storage.append(text.substr(0, clean));
  append_lossy(storage, text.substr(clean), nul);
  return storage;
}

}  // namespace tarnwick
