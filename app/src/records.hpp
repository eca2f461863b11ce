// The JSON records that cross between the host and the pages, and the stored preferences.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <tarnwick/json.hpp>

namespace tarnwick {

struct AppPreferences {
  std::string theme = "system";
  std::uint32_t window_width = 900;
  std::uint32_t window_height = 800;
  std::optional<std::uint16_t> font_size;
  std::optional<bool> word_wrap;
  std::optional<bool> show_line_numbers;

  bool operator==(const AppPreferences&) const = default;
};

struct ScrollSyncPayload {
  std::string source;
  std::string file_path;
  std::string kind;
  std::optional<std::uint32_t> line;
  std::optional<double> percent;

  bool operator==(const ScrollSyncPayload&) const = default;
};

struct WindowInfo {
  std::string label;
  std::string title;
  std::string file_path;  // "File window" or "Empty window", never a path
};

// Decoders accept the object form (exact keys, unknown keys skipped, null as an absent
// optional) and the array form with one element per field in field order.
std::expected<AppPreferences, std::string> decode_app_preferences(const tarnwick::json::Value& value);
std::expected<ScrollSyncPayload, std::string> decode_scroll_sync_payload(const tarnwick::json::Value& value);

// Compact object texts with every key, in field order; an absent optional is null.
std::string encode_app_preferences(const AppPreferences& prefs);
std::string encode_scroll_sync_payload(const ScrollSyncPayload& payload);
std::string encode_window_info(const WindowInfo& info);

// The value tree stored under "preferences"; its object orders the keys by bytes.
tarnwick::json::Value app_preferences_to_value(const AppPreferences& prefs);

}  // namespace tarnwick
