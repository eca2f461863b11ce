// The fixed description of Tarnwick that the desktop framework builds the application from.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::config {

inline constexpr std::string_view kProductName = "Tarnwick";
inline constexpr std::string_view kVersionText = "1.4.2";
// Names the application data folder and the web view's data folder.
inline constexpr std::string_view kIdentifier = "com.tarnwick.tarnwick";
// Packaging licence field; nothing at run time reads it.
inline constexpr std::string_view kPackagingLicense = "Proprietary";

// Packaging only: the icons in the order the bundle lists them.
std::span<const std::string_view> bundle_icons();

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// major.minor.patch with optional "-pre.release" and "+build" parts, no leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace tarnwick::config
