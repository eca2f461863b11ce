// The bodies of the file, state and window commands that pages call. The dispatcher reads the
// arguments and routes here; each body answers its result or its error text.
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

// --- files (file_commands.cpp) ---------------------------------------------------------------

// The whole file as text, byte-order mark and line ends kept. Error: "Failed to read file: " +
// cause ("stream did not contain valid UTF-8" for bytes that are not UTF-8).
std::expected<std::string, std::string> read_file(const std::string& path);

// Replaces the file's content with `content`, creating the file when missing but never a
// folder. The new content goes to a temporary file beside it that is renamed over the file, so
// a failed save leaves the old content whole. Error: "Failed to write file: " + cause.
std::expected<void, std::string> write_file(const std::string& path, const std::string& content);

// False when none of the file's write permission bits is set. Error:
// "Failed to get metadata: " + cause.
std::expected<bool, std::string> is_writable(const std::string& path);

// --- state (state_commands.cpp) --------------------------------------------------------------

// The opened-files list with every "file://" removed. Error: "Failed to lock opened files: " +
// the broken-lock text.
std::expected<std::vector<std::string>, std::string> get_opened_files(const platform::AppHandle& app);
std::expected<void, std::string> clear_opened_files(const platform::AppHandle& app);

// Four lines: a heading, setup_complete, opened_files and open_windows.
std::expected<std::string, std::string> debug_dump_state(const platform::AppHandle& app);

// A text quoted as the state dump writes it.
std::string dump_quote(std::string_view text);

// --- windows (window_commands.cpp) -----------------------------------------------------------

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

// --- the open-file dialog (window_commands.cpp) ----------------------------------------------

// The five filters, in the order the dialog offers them.
std::vector<platform::FileFilter> open_file_dialog_filters();

// A runtime task: shows the dialog and answers the chosen path as text, or null when cancelled.
// It never fails.
platform::Task<std::expected<std::optional<std::string>, std::string>> open_file_dialog(platform::AppHandle app);

}  // namespace tarnwick
