/*
 * Parses version text into its three numbers and optional pre-release and build parts, and hands
 * out the fixed icon list for packaging. parse_semantic_version removes the build part after the
 * first '+', then the pre-release part after the first '-', checks each with valid_dotted, and
 * then reads exactly three dot-separated numbers through number. Every failure returns a message
 * that quotes the whole input.
 */
#include "app_config.hpp"

#include <charconv>

namespace tarnwick::config {

namespace {

constexpr std::string_view icons[] = {"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"};

// Rejecting the empty run makes "1.0.0-" and "1.0.0+a..b" fail.
bool is_identifier_run(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "rc.1" passes; ".rc", "rc." and "rc..1" fail because one piece is empty.
bool valid_dotted(std::string_view text) {
  while (true) {
    const std::size_t dot = text.find('.');
    // With no dot left, substr gives the whole rest, so the last piece is checked before
    // returning.
    if (!is_identifier_run(text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars must consume the whole part: "0" is accepted, "01" and "1a" are not, and a value
  // beyond 64 bits fails with result_out_of_range.
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0')) {
    return std::unexpected("invalid version number " + std::string(part) + " in " +
                           std::string(text));
  }
  return value;
}

}  // namespace

std::span<const std::string_view> bundle_icons() { return icons; }

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // The build part is removed first, so a '-' inside it, as in "1.0.0+exp-1", is not taken as the
  // start of a pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_dotted(version.build)) return std::unexpected("invalid build part in " + std::string(text));
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_dotted(version.pre_release)) {
      return std::unexpected("invalid pre-release part in " + std::string(text));
    }
    core = core.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected("version must have three numbers: " + std::string(text));
    }
    auto value = number(core.substr(0, dot), text);
    if (!value) return std::unexpected(value.error());
    *fields[i] = *value;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return version;
}

}  // namespace tarnwick::config
