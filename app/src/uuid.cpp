/*
 * Makes version-4 UUIDs. fill_random asks getrandom(2) for the 16 bytes, retries when a call is
 * interrupted, and fills whatever is still missing from std::random_device. new_uuid_v4 then
 * forces the version and variant bits, and uuid_to_hyphenated prints the bytes as lower-case
 * hexadecimal.
 */
#include "uuid.hpp"

#include <cerrno>
#include <cstddef>
#include <random>
#include <sys/random.h>

namespace tarnwick {

namespace {

void fill_random(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (done == size) return;
  // Only a kernel without getrandom(2) gets here; random_device reads the same source.
  std::random_device device;
  for (; done < size; ++done) out[done] = static_cast<unsigned char>(device());
}

}  // namespace

Uuid new_uuid_v4() {
  Uuid uuid{};
  fill_random(uuid.data(), uuid.size());
  // The top nibble of byte 6 becomes 4 (0xA7 gives 0x47), and the top two bits of byte 8 become
  // binary 10 (0xC3 gives 0x83); the other 122 bits stay random.
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string uuid_to_hyphenated(const Uuid& uuid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[uuid[i] >> 4];
    out += kHex[uuid[i] & 0x0F];
  }
  return out;
}

}  // namespace tarnwick
