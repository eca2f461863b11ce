/*
 * Builds viewer and editor windows. open_document_window turns a path into a viewer label by
 * base64url-encoding its text. When open_windows already maps that text to a live window, it
 * focuses that window; otherwise it builds a new viewer sized from the preferences or the primary
 * monitor, rebuilds the menu and records the label under the path text. Untitled viewers and
 * editors get random UUID labels and are not recorded here. remove_window_from_tracking takes the
 * record away again once a window closes.
 */
#include "windows.hpp"

#include <cmath>

#include <tarnwick/json.hpp>

#include "app_state.hpp"
#include "base64url.hpp"
#include "file_argument.hpp"
#include "menu.hpp"
#include "path_text.hpp"
#include "preferences.hpp"
#include "uuid.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kViewerPage = "index.html";
constexpr std::string_view kEditorPage = "editor.html";
constexpr std::string_view kEditorTitlePrefix = "Tarnwick Editor - ";
constexpr double kEditorWidth = 800;
constexpr double kEditorHeight = 600;
constexpr double kDefaultViewerWidth = 900;
constexpr double kFallbackViewerHeight = 800;

// The pair equal to the defaults counts as no stored size.
bool stored_size_usable(std::uint32_t width, std::uint32_t height) {
  // Each side must lie in 201..4999. For example, 1200 x 700 is used, while 200 x 700 and exactly
  // 900 x 800 fall back to the monitor height.
  auto usable = [](std::uint32_t v) { return v >= 201 && v <= 4999; };
  return usable(width) && usable(height) && !(width == 900 && height == 800);
}

}  // namespace

// --- sizes, titles and scripts --------------------------------------------------------------

InnerSize viewer_inner_size(std::uint32_t stored_width, std::uint32_t stored_height,
                            const std::optional<platform::Monitor>& primary_monitor) {
  if (stored_size_usable(stored_width, stored_height))
    return {static_cast<double>(stored_width), static_cast<double>(stored_height)};
  if (!primary_monitor) return {kDefaultViewerWidth, kFallbackViewerHeight};
  // Physical height divided by the scale factor gives logical pixels: a 2160-pixel-high monitor at
  // scale 2 gives a viewer 1080 high, unrounded.
  const double height = static_cast<double>(primary_monitor->size.height) / primary_monitor->scale_factor;
  // A monitor that reports no usable scale would give the window an infinite or empty height.
  if (!std::isfinite(height) || height <= 0) return {kDefaultViewerWidth, kFallbackViewerHeight};
  return {kDefaultViewerWidth, height};
}

std::string editor_title(std::string_view file_path) {
  const std::size_t slash = file_path.rfind('/');
  // Only "/" counts as a separator. A path without one is used whole, so a backslash path keeps
  // its folders in the title.
  const std::string_view tail = slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
  std::string title(kEditorTitlePrefix);
  title += tail;
  return title;
}

std::string editor_init_script(std::string_view file_path, std::string_view preview_window) {
  std::string script = "window.__INITIAL_FILE_PATH__ = ";
  // Both values are written as JSON string literals, which the page then reads as its two globals.
  tarnwick::json::append_json_string(script, file_path);
  script += "; window.__PREVIEW_WINDOW__ = ";
  tarnwick::json::append_json_string(script, preview_window);
  script += ";";
  return script;
}

// --- windows ---------------------------------------------------------------------------------

std::expected<std::string, std::string> open_document_window(const platform::AppHandle& app,
                                                              const std::optional<std::string>& path) {
  // Missing or unreadable preferences fall back to a default-constructed AppPreferences.
  const AppPreferences prefs = get_preferences(app).value_or(AppPreferences{});
  const auto state = app.try_state<AppState>();

  std::string label;
  std::string title(kProductTitle);
  std::optional<std::string> path_text;
  if (path) {
    path_text = path_to_text_lossy(*path);
    // The label comes from the lossy path text, so file_path_from_label gives back that text
    // rather than the original path bytes.
    label = std::string(kFileViewerPrefix) + base64url_encode(*path_text);
    if (auto name = path_file_name(*path)) title = std::string(kProductTitle) + " - " + *name;
  } else {
    label = std::string(kUntitledViewerPrefix) + uuid_to_hyphenated(new_uuid_v4());
  }

  // Without registered state there is neither reuse nor recording, so each call builds a new
  // viewer.
  if (path_text && state) {
    // Held until the focus request is made, so a close request cannot drop the entry between
    // the lookup and the focus.
    if (auto open_windows = state->open_windows->lock()) {
      if (auto it = (*open_windows)->find(*path_text); it != (*open_windows)->end()) {
        // An entry whose window no longer exists is skipped and later overwritten with the new
        // label.
        if (auto live = app.find_window(it->second)) {
          (void)live->focus();
          // A focus error is ignored; the existing label is answered and no second viewer is
          // built.
          return it->second;
        }
      }
    }
  }

  std::optional<platform::Monitor> monitor;
  // The monitor is queried only when the stored size will not be used.
  if (!stored_size_usable(prefs.window_width, prefs.window_height)) {
    if (auto queried = app.primary_monitor()) monitor = *queried;
  }
  const InnerSize size = viewer_inner_size(prefs.window_width, prefs.window_height, monitor);

  auto built = platform::WindowBuilder(app, label, std::string(kViewerPage))
                   .title(title)
                   .inner_size(size.width, size.height)
                   .visible(!path)
                   .build();
  if (!built) return std::unexpected(std::move(built.error()));

  (void)create_menu(app);

  // The record is made after a successful build, under a second lock, so a failed build leaves no
  // entry.
  if (path_text && state) {
    if (auto open_windows = state->open_windows->lock()) (**open_windows)[*path_text] = label;
  }
  return label;
}

std::expected<std::string, std::string> create_new_window_command(const platform::AppHandle& app,
                                                                  const std::optional<std::string>& file_path) {
  std::optional<std::string> path;
  // resolve_file_argument turns the page's text into a path before the viewer opens.
  if (file_path) path = resolve_file_argument(*file_path);
  auto label = open_document_window(app, path);
  if (!label) return std::unexpected("Failed to create window: " + label.error());
  return label;
}

void drop_label_entries(std::unordered_map<std::string, std::string>& open_windows, std::string_view label) {
  // Entries are matched by value, so every path mapped to the label is removed, and a label with
  // no entry changes nothing.
  std::erase_if(open_windows, [&](const auto& entry) { return entry.second == label; });
}

std::expected<void, std::string> remove_window_from_tracking(const platform::AppHandle& app,
                                                             const std::string& window_label) {
  const auto state = app.try_state<AppState>();
  if (!state) return std::unexpected(std::string("Failed to lock open windows: the application state is not registered"));
  auto open_windows = state->open_windows->lock();
  if (!open_windows) return std::unexpected("Failed to lock open windows: " + open_windows.error());
  drop_label_entries(**open_windows, window_label);
  return {};
}

platform::Task<std::expected<void, std::string>> open_editor_window(platform::AppHandle app, std::string file_path,
                                                                    std::string preview_window) {
  // Each editor gets a fresh label, so opening the same file twice builds two editors.
  const std::string label = std::string(kEditorPrefix) + uuid_to_hyphenated(new_uuid_v4());
  auto built = platform::WindowBuilder(app, label, std::string(kEditorPage))
                   .title(editor_title(file_path))
                   .inner_size(kEditorWidth, kEditorHeight)
                   .init_script(editor_init_script(file_path, preview_window))
                   .build();
  if (!built) co_return std::unexpected("Failed to create editor window: " + built.error());
  co_return std::expected<void, std::string>{};
}

}  // namespace tarnwick
