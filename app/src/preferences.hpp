// The preferences record in the store ".tarnwick.dat", and the commands that read and write it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <platform/app.hpp>

#include "records.hpp"

namespace tarnwick {

inline constexpr std::string_view kPreferencesStore = ".tarnwick.dat";
inline constexpr std::string_view kPreferencesKey = "preferences";

// The stored record, or the default one when nothing (or nothing decodable) is stored.
std::expected<AppPreferences, std::string> get_preferences(const platform::AppHandle& app);

// Replaces the whole stored record and writes the store file.
std::expected<void, std::string> save_preferences(const platform::AppHandle& app, const AppPreferences& prefs);

// Physical pixels to logical by the primary monitor's scale factor: halves away from zero,
// clamped to the unsigned 32-bit range; unchanged when there is no primary monitor.
std::uint32_t physical_to_logical(std::uint32_t physical, std::optional<double> scale_factor);

// Stores the window size (physical pixels) in the record, keeping every other field.
std::expected<void, std::string> save_window_size(const platform::AppHandle& app, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace tarnwick
