/*
 * Reads and writes the single preferences record kept under one key in the application's store,
 * using the decoder and the value-tree encoder from records. Reading falls back to the default
 * record when the key is absent or its value does not decode, so only a store that cannot be
 * opened is an error there. Saving replaces the whole record and then saves the store.
 * save_window_size reads, changes two fields and saves, after turning physical pixels into logical
 * ones by the primary monitor's scale.
 */
#include "preferences.hpp"

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

std::expected<std::shared_ptr<platform::Store>, std::string> open_preferences_store(const platform::AppHandle& app) {
  auto store = app.open_store(kPreferencesStore);
  if (!store) return std::unexpected("Failed to access store: " + store.error());
  return store;
}

}  // namespace

std::expected<AppPreferences, std::string> get_preferences(const platform::AppHandle& app) {
  auto store = open_preferences_store(app);
  if (!store) return std::unexpected(std::move(store.error()));
  auto stored = (*store)->get(kPreferencesKey);
  // No stored value is not an error: a first run gets the defaults.
  if (!stored) return AppPreferences{};
  // A record that does not decode is left in the store until the next save replaces it.
  auto prefs = decode_app_preferences(*stored);
  if (!prefs) return AppPreferences{};
  return std::move(*prefs);
}

std::expected<void, std::string> save_preferences(const platform::AppHandle& app, const AppPreferences& prefs) {
  auto store = open_preferences_store(app);
  if (!store) return std::unexpected(std::move(store.error()));
  (*store)->set(std::string(kPreferencesKey), app_preferences_to_value(prefs));
  auto saved = (*store)->save();
  if (!saved) return std::unexpected("Failed to save preferences: " + saved.error());
  return {};
}

std::uint32_t physical_to_logical(std::uint32_t physical, std::optional<double> scale_factor) {
  if (!scale_factor) return physical;
  // Rounds the quotient; 1800 at scale 2.0 gives 900, and 901 at 1.5 gives 600.67, stored as 601.
  double logical = std::round(static_cast<double>(physical) / *scale_factor);
  // A zero or negative quotient stores 0, and so does NaN, e.g. 0 physical over a 0.0 scale.
  if (std::isnan(logical) || logical <= 0) return 0;
  // Any positive value over a 0.0 scale is infinite and lands here, as the largest 32-bit value.
  if (logical >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(logical);
}

std::expected<void, std::string> save_window_size(const platform::AppHandle& app, std::uint32_t width,
                                                  std::uint32_t height) {
  std::optional<double> scale;
  // Both the monitor query and a present monitor are needed; otherwise the scale stays empty and
  // the sizes are stored as given.
  if (auto monitor = app.primary_monitor(); monitor && *monitor) scale = (*monitor)->scale_factor;
  // A failed read falls back to defaults, so only the save can fail this call.
  AppPreferences prefs = get_preferences(app).value_or(AppPreferences{});
  prefs.window_width = physical_to_logical(width, scale);
  prefs.window_height = physical_to_logical(height, scale);
  return save_preferences(app, prefs);
}

}  // namespace tarnwick
