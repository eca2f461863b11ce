// Viewer and editor windows: their labels, titles and sizes, and the record of which file each
// viewer shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <platform/app.hpp>
#include <platform/runtime.hpp>

namespace tarnwick {

inline constexpr std::string_view kFileViewerPrefix = "markdown-file-";
inline constexpr std::string_view kUntitledViewerPrefix = "markdown-";
inline constexpr std::string_view kEditorPrefix = "editor-";
inline constexpr std::string_view kProductTitle = "Tarnwick";

// The inner size of a new viewer from the stored preferences (logical pixels): the stored pair
// when both lie in 201..4999 and it is not exactly 900 x 800; otherwise 900 wide and as tall as
// the primary monitor (physical height / scale factor, unrounded), or 800 without a monitor.
struct InnerSize {
  double width = 0;
  double height = 0;
  bool operator==(const InnerSize&) const = default;
};
InnerSize viewer_inner_size(std::uint32_t stored_width, std::uint32_t stored_height,
                            const std::optional<platform::Monitor>& primary_monitor);

// The editor's initialization script that hands the page its two globals.
std::string editor_init_script(std::string_view file_path, std::string_view preview_window);
// "Tarnwick Editor - " and the text after the last "/" of the path.
std::string editor_title(std::string_view file_path);

// --- windows ---------------------------------------------------------------------------------

// Opens (or, for a path whose viewer still lives, focuses) the viewer of the path and answers
// its label; the framework's error when the window cannot be built. Main thread.
std::expected<std::string, std::string> open_document_window(const platform::AppHandle& app,
                                                              const std::optional<std::string>& path);

// The page command: `filePath` absent or null opens an untitled viewer. Error:
// "Failed to create window: " + the framework's message.
std::expected<std::string, std::string> create_new_window_command(const platform::AppHandle& app,
                                                                  const std::optional<std::string>& file_path);

// Removes every open_windows entry whose label is `window_label`. Error:
// "Failed to lock open windows: " + the broken-lock text.
std::expected<void, std::string> remove_window_from_tracking(const platform::AppHandle& app,
                                                             const std::string& window_label);

// The body of remove_window_from_tracking, on the locked map.
void drop_label_entries(std::unordered_map<std::string, std::string>& open_windows, std::string_view label);

// The asynchronous page command, run as a task once `filePath` and `previewWindow` are read.
// Error: "Failed to create editor window: " + the framework's message.
platform::Task<std::expected<void, std::string>> open_editor_window(platform::AppHandle app, std::string file_path,
                                                                    std::string preview_window);

}  // namespace tarnwick
