// Version-4 UUIDs drawn from the system's random source, for the labels of untitled viewers
// and editors and for the names of temporary files.
#pragma once

#include <array>
#include <string>

namespace tarnwick {

using Uuid = std::array<unsigned char, 16>;

// 16 bytes from the system's random source with the version-4 and RFC 9562 variant bits set.
Uuid new_uuid_v4();
// 36 lower-case hexadecimal characters in groups of 8-4-4-4-12 joined by hyphens.
std::string uuid_to_hyphenated(const Uuid& uuid);

}  // namespace tarnwick
