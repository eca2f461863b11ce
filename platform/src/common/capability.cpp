#include "common/capability.hpp"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// The framework's own facilities and plugins: the part of an operation's key before its dot.
constexpr std::string_view kFacilities[] = {"app",  "dialog",    "event", "image", "menu",    "opener",
                                            "path", "resources", "store", "tray",  "webview", "window"};

}  // namespace

Capability::Capability(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}

bool Capability::is_operation(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  return std::ranges::find(kFacilities, name.substr(0, dot)) != std::end(kFacilities);
}

std::optional<std::string> Capability::refusal(std::string_view key) const {
  if (keys_.contains(std::string(key))) return std::nullopt;
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace platform
