#include "common/capability.hpp"

namespace platform {

Capability::Capability(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}

bool Capability::is_operation(std::string_view name) { return name.find('.') != std::string_view::npos; }

std::optional<std::string> Capability::refusal(std::string_view key) const {
  if (keys_.contains(std::string(key))) return std::nullopt;
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace platform
