// The window commands that pages call (the file of a viewer, the list of windows, show,
// focus, refresh) and the open-file dialog.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/app.hpp>
#include <platform/runtime.hpp>
#include <platform/services.hpp>

#include "records.hpp"

namespace tarnwick {

// The path text of a file viewer's label; null for any other label. Errors:
// "Failed to decode base64: " + cause, "Failed to decode UTF-8: " + cause.
std::expected<std::optional<std::string>, std::string> get_file_path_from_window_label(
    const platform::Window& window);
std::expected<std::optional<std::string>, std::string> file_path_from_label(std::string_view label);

// One record per open window; never fails.
std::expected<std::vector<WindowInfo>, std::string> get_all_windows(const platform::AppHandle& app);

// Null also for an unknown label. Error: "Failed to show window: " + cause.
std::expected<void, std::string> show_window(const platform::AppHandle& app, const std::string& window_label);

// Focuses, then shows. Errors: "Window not found"; "Failed to focus window: " + cause;
// "Failed to show window: " + cause.
std::expected<void, std::string> focus_window(const platform::AppHandle& app, const std::string& window_label);

// Runs "refreshFile()" in the window's page; null also for an unknown label. Error:
// "Failed to refresh preview: " + cause.
std::expected<void, std::string> refresh_preview(const platform::AppHandle& app, const std::string& window);

// --- the open-file dialog ---------------------------------------------------------------------

// The five filters, in the order the dialog offers them.
std::vector<platform::FileFilter> open_file_dialog_filters();

// A runtime task: shows the dialog and answers the chosen path as text, or null when cancelled.
// It never fails.
platform::Task<std::expected<std::optional<std::string>, std::string>> open_file_dialog(platform::AppHandle app);

}  // namespace tarnwick
