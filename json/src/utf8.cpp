#include <tarnwick/utf8.hpp>

namespace tarnwick {

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const DecodedCodePoint decoded = decode_utf8(text, i);
    if (!decoded.valid) {
      Utf8Fault fault{i, decoded.length};
      // A sequence whose lead promised more bytes than the text has left is incomplete, not
      // invalid: more input could still make it whole.
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xC2 && lead <= 0xF4 && i + decoded.length == text.size()) fault.length.reset();
      return fault;
    }
    i += decoded.length;
  }
  return std::nullopt;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (!fault.length) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(*fault.length) + " bytes from index " +
         std::to_string(fault.valid_up_to);
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedCodePoint decoded = decode_utf8(text, i);
    if (decoded.valid) {
      out.append(text.substr(i, decoded.length));
    } else {
      append_utf8(out, replacement_character);
    }
    i += decoded.length;
  }
  return out;
}

}  // namespace tarnwick
