// The application menu (File, Window with every open window, Help), its texts and
// accelerators, and what each choice does.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <platform/app.hpp>

namespace tarnwick {

inline constexpr std::string_view kWindowItemPrefix = "window-";

// The script that the About item runs in a window.
std::string about_script();

// Builds the whole menu (File, Window with every open window, Help) and installs it in place
// of the previous one; the framework's error leaves the previous menu in place.
std::expected<void, std::string> create_menu(const platform::AppHandle& app);

// The menu-event handler: acts on the chosen item's id. Main thread.
void handle_menu_event(const platform::AppHandle& app, const std::string& id);

}  // namespace tarnwick
