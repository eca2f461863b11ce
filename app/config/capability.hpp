// What the pages of every window may call among the framework's own operations.
#pragma once

#include <span>
#include <string_view>

namespace tarnwick::config {

// One facility or plugin and the operations of it that the capability allows.
struct FacilityGrant {
  std::string_view facility;
  std::span<const std::string_view> operations;
};

// The allowed operations, grouped by facility; a key is facility + "." + operation.
std::span<const FacilityGrant> granted_operations();

// Window labels the capability applies to ("*": every window).
inline constexpr std::string_view kCapabilityWindowPattern = "*";

// The addresses the opener may hand to the system, matched against the whole address.
std::span<const std::string_view> opener_url_scope();

}  // namespace tarnwick::config
