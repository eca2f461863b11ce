/*
 * Encodes bytes as unpadded URL-safe Base64 and decodes it back with strict checks. A reverse
 * table built at compile time from the alphabet maps each symbol to its 6-bit value.
 */
#include "base64url.hpp"

#include <array>
#include <cstdint>

namespace tarnwick {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every byte outside the 64-symbol alphabet, '=' included, maps to -1, which the decoder treats as
// an invalid symbol.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kReverse = make_reverse();

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // Four symbols for every three bytes, rounded up; a single byte reserves (4+2)/3 = 2.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two leftover bytes give two or three symbols with no padding. For the byte 0x4D, n =
  // 0x4D0000 gives symbols 19 and 16, which spell "TQ".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = byte(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kReverse[static_cast<unsigned char>(text[i])] < 0)
      return std::unexpected("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                             ", offset " + std::to_string(i) + ".");
  }
  // A lone final symbol carries only 6 bits, which is too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(std::string("Invalid input length."));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // High bits that shift out of the 32-bit accumulator do no harm, because only the lowest
    // pending bits are ever read.
    acc = (acc << 6) | static_cast<std::uint32_t>(kReverse[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so each byte string has exactly one accepted spelling. "TQ" leaves
  // 1232 & 15 = 0 and decodes to 0x4D, while "TR" leaves 1 and is refused.
  if ((acc & ((1u << bits) - 1)) != 0) {
    std::size_t last = text.size() - 1;
    return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                           ", offset " + std::to_string(last) + ".");
  }
  return out;
}

}  // namespace tarnwick
