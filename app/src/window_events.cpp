/*
 * Handles window events. A resize stores the window's logical size under its label in window_sizes
 * and replaces that label's pending save task with a fresh one, so only the last resize of a burst
 * reaches the preferences. A close request stops the file watcher, drops the label from
 * open_windows and rebuilds the menu, ignoring any of their errors. save_window_size_later later
 * reads window_sizes under its lock and writes the size into the stored preferences.
 */
#include "window_events.hpp"

#include <optional>

#include "app_state.hpp"
#include "file_watching.hpp"
#include "menu.hpp"
#include "preferences.hpp"
#include "windows.hpp"

namespace tarnwick {

namespace {

std::optional<double> primary_scale_factor(const platform::AppHandle& app) {
  auto monitor = app.primary_monitor();
  // The query and the monitor itself may each be absent; either case gives no scale.
  if (!monitor || !*monitor) return std::nullopt;
  return (*monitor)->scale_factor;
}

}  // namespace

void handle_window_event(const platform::Window& window, const platform::WindowEvent& event) {
  const platform::AppHandle& app = window.app();
  const std::string& label = window.label();
  switch (event.kind) {
    case platform::WindowEvent::Kind::Resized: {
      const auto state = app.try_state<AppState>();
      if (!state) return;
      const std::optional<double> scale = primary_scale_factor(app);
      const WindowSize size{physical_to_logical(event.size.width, scale), physical_to_logical(event.size.height, scale)};
      // A broken sizes lock skips the record, but the save is still restarted.
      if (auto sizes = state->window_sizes->lock()) (**sizes)[label] = size;
      auto pending = state->pending_size_saves->lock();
      if (!pending) return;
      if (auto it = (*pending)->find(label); it != (*pending)->end()) {
        // Aborting the earlier task restarts the delay, so a burst of resizes ends in one save.
        it->second.abort();
        (*pending)->erase(it);
      }
      (**pending)[label] = app.runtime().spawn(save_window_size_later(app, label));
      return;
    }
    case platform::WindowEvent::Kind::CloseRequested:
      (void)stop_file_watcher(app, label);
      (void)remove_window_from_tracking(app, label);
      (void)create_menu(app);
      return;
    default:
      return;
  }
}

platform::Task<void> save_window_size_later(platform::AppHandle app, std::string label) {
  co_await platform::sleep_for(kWindowSizeSaveDelay);
  const auto state = app.try_state<AppState>();
  if (!state) co_return;
  // Held across the load and the save, so two windows' saves never interleave in the store.
  auto sizes = state->window_sizes->lock();
  if (!sizes) co_return;
  auto it = (*sizes)->find(label);
  if (it == (*sizes)->end()) co_return;
  AppPreferences prefs = get_preferences(app).value_or(AppPreferences{});
  prefs.window_width = it->second.width;
  prefs.window_height = it->second.height;
  (void)save_preferences(app, prefs);
}

}  // namespace tarnwick
