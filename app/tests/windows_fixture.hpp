// A headless application with the host's menu-event and window-event handlers, and what the
// window, menu and window-event tests read from it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "app_state.hpp"
#include "host_fixture.hpp"
#include "menu.hpp"
#include "preferences.hpp"
#include "window_events.hpp"
#include "windows.hpp"

namespace tarnwick::testing {

// A headless host with the window-event handler hooked on the builder and the menu-event handler
// hooked on the running handle. It also has readers for the state these handlers change. The
// readers return empty results or nullopt when a lock cannot be taken, so tests that break a lock
// can still inspect the rest.
class WindowsTest : public HostTest {
 protected:
  // Window events are registered while the app is being built; menu events are added in SetUp,
  // after HostTest::SetUp has made the handle.
  void configure(platform::AppBuilder& builder) override {
    builder.on_window_event(handle_window_event);
  }

  void SetUp() override {
    HostTest::SetUp();
    handle().on_menu_event(handle_menu_event);
  }

  std::unordered_map<std::string, std::string> open_windows() {
    auto locked = state_->open_windows->lock();
    // A failed lock reads as no open windows; otherwise a copy of the map is returned, so the
    // caller holds no lock.
    return locked ? **locked : std::unordered_map<std::string, std::string>{};
  }

  // nullopt stands both for a failed lock and for a label with no recorded size.
  std::optional<WindowSize> recorded_size(const std::string& label) {
    auto locked = state_->window_sizes->lock();
    if (!locked) return std::nullopt;
    auto it = (*locked)->find(label);
    if (it == (*locked)->end()) return std::nullopt;
    return it->second;
  }

  // A failed read gives default-constructed preferences instead of an error.
  AppPreferences stored_prefs() { return get_preferences(handle()).value_or(AppPreferences{}); }

  // Saves a preferences object with only the size set, so every other stored field takes its
  // default value.
  void store_size(std::uint32_t width, std::uint32_t height) {
    AppPreferences prefs;
    prefs.window_width = width;
    prefs.window_height = height;
    ASSERT_TRUE(save_preferences(handle(), prefs).has_value());
  }

  // The texts of the Window submenu's per-window items, by id.
  std::map<std::string, std::string> window_items() {
    // Submenu 1 is read as the Window submenu; entries that are not items, or whose id lacks the
    // 'window-' prefix, are skipped.
    std::map<std::string, std::string> out;
    auto menu = backend_->menu();
    if (!menu) return out;
    for (const auto& entry : menu->submenus.at(1).entries)
      if (const auto* item = std::get_if<platform::MenuItem>(&entry.value); item && item->id.starts_with("window-"))
        out[item->id] = item->text;
    return out;
  }

  void resize(const std::string& label, std::uint32_t width, std::uint32_t height) {
    platform::WindowEvent event;
    event.kind = platform::WindowEvent::Kind::Resized;
    event.size = {width, height};
    // Delivers a Resized event with the given physical size through the backend, as a user resize
    // would.
    backend_->send_window_event(label, event);
  }

  std::string editor() {
    // run waits for the editor open to finish; success needs both the outer result and the inner
    // open to hold a value.
    auto opened = run(open_editor_window(handle(), "notes/plan.md", "markdown-x"));
    EXPECT_TRUE(opened.has_value() && opened->has_value());
    // The editor is found by its 'editor-' label prefix, and the first such label is returned.
    for (const auto& label : backend_->labels())
      if (label.starts_with("editor-")) return label;
    ADD_FAILURE() << "no editor window";
    return {};
  }
};

}  // namespace tarnwick::testing
