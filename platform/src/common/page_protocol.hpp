// The page protocol: how a page's call arrives (one JSON text a call) and how the host answers
// it and delivers events (scripts that the bridge object runs in the page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/backend.hpp"

namespace platform {

// A message that names its id but cannot run; the call is rejected with `text`.
struct PageRefusal {
  std::uint64_t id = 0;
  std::string text;
};

// Nothing (a message without a usable id cannot be answered, so it is dropped), a call, or a
// refusal.
using PageMessage = std::variant<std::monostate, PageCall, PageRefusal>;

// Biggest message a page may send; larger ones are refused unread.
inline constexpr std::size_t kMaxPageMessageBytes = std::size_t{256} << 20;

PageMessage decode_page_message(std::string_view message);

// The script that settles call `id` in the page with the answer's JSON.
std::string settle_script(std::uint64_t id, bool ok, std::string_view json);
// The script that hands an event to the page's listeners `listeners`.
std::string dispatch_script(std::span<const std::uint64_t> listeners, std::string_view event,
                            const JsonText& payload);

}  // namespace platform
