/*
 * Classifies UTF-8 one sequence at a time with step_at, which find_utf8_fault and utf8_lossy both
 * walk from the start, so a reported fault and a replacement agree on where each bad sequence
 * begins and how long it is. step_at checks the lead byte's range, then narrows the second byte's
 * range for E0, ED, F0 and F4 to refuse overlong forms, surrogates and values above U+10FFFF.
 */
#include "lossy_utf8.hpp"

namespace tarnwick {

namespace {

// The sequence at `i`: its length when it is well-formed, otherwise the length of its longest
// well-formed start (at least one byte).
struct Step {
  std::size_t length;
  bool valid;
  bool truncated;  // the text ended inside an otherwise good sequence
};

// A bad sequence's length counts the bytes checked good before the failing one: "E2 82 41" gives
// length 2, and the scan resumes at 0x41.
Step step_at(std::string_view s, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, true, false};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0, C1, F5 to FF and a lone continuation byte 80 to BF all fall to the else branch as one
  // invalid byte.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, false};
  }
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (i + k >= s.size()) return {k, false, true};
    const auto cc = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (cc < min || cc > max) return {k, false, false};
  }
  return {need, true, false};
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const Step step = step_at(text, i);
    if (!step.valid) {
      Utf8Fault fault{i, std::nullopt};
      // A truncated fault keeps length empty, which describe_utf8_fault reports as incomplete.
      if (!step.truncated) fault.length = step.length;
      return fault;
    }
    i += step.length;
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
  std::size_t i = 0;
  while (i < text.size()) {
    const Step step = step_at(text, i);
    if (step.valid)
      out.append(text.substr(i, step.length));
    else
      out += "\xEF\xBF\xBD";
    // Every step is at least one byte long, so the loop always advances.
    i += step.length;
  }
  return out;
}

}  // namespace tarnwick
