// The GTK 3 + WebKitGTK backend: real windows, each a menu bar above a web view that shows the
// embedded pages. Set TARNWICK_AUTOMATION=1 to let WebKitWebDriver drive the windows.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"

namespace platform {

// Fails in attach() when no display can be opened.
std::shared_ptr<Backend> make_gtk_backend();

// One entry of a window's native menu bar as its widgets show it (for tests of real windows).
struct NativeMenuNode {
  std::string text;  // empty for a separator
  bool separator = false;
  bool sensitive = true;
  std::vector<NativeMenuNode> children;  // a submenu's entries
};

// Reads the menu bar of the window back from its widgets. Fails for a backend that is not the
// GTK one and for an unknown label. Any thread.
std::expected<std::vector<NativeMenuNode>, std::string> read_native_menu_bar(Backend& backend,
                                                                             std::string_view label);

// Resizes the window as a user dragging its border would (for tests of real windows); the
// size is in the window system's units. Any thread.
std::expected<void, std::string> resize_native_window(Backend& backend, std::string_view label, int width,
                                                      int height);

}  // namespace platform
