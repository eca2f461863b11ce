// Where UTF-8 goes wrong, and the lossy conversion that replaces each bad sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct Utf8Fault {
  std::size_t valid_up_to = 0;           // bytes before the fault are valid UTF-8
  std::optional<std::size_t> length;     // bytes of the bad sequence; none when the text ends inside one
};

// The first fault of the text, or none when it is valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view text) noexcept;

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from
// index I".
std::string describe_utf8_fault(const Utf8Fault& fault);

// Every maximal bad subsequence (the longest start of a well-formed sequence, or one byte)
// becomes one U+FFFD; everything else is kept.
std::string utf8_lossy(std::string_view text);

}  // namespace tarnwick
