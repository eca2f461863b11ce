// Window commands and the open-file dialog.
#include "window_commands.hpp"

#include <tarnwick/utf8.hpp>

#include "base64url.hpp"
#include "windows.hpp"

namespace tarnwick {

// Decoding runs in two stages: base64url first, then the UTF-8 check on the decoded bytes. A
// padded label therefore fails in the first stage and one carrying a 0xFF byte in the second. The
// bare prefix decodes to an empty path text, which is not an error.
std::expected<std::optional<std::string>, std::string> file_path_from_label(std::string_view label) {
  if (!label.starts_with(kFileViewerPrefix)) return std::optional<std::string>{};
  auto bytes = base64url_decode(label.substr(kFileViewerPrefix.size()));
  if (!bytes) return std::unexpected("Failed to decode base64: " + bytes.error());
  if (auto fault = find_utf8_fault(*bytes)) return std::unexpected("Failed to decode UTF-8: " + describe_utf8_fault(*fault));
  return std::optional<std::string>(std::move(*bytes));
}

std::expected<std::optional<std::string>, std::string> get_file_path_from_window_label(
    const platform::Window& window) {
  return file_path_from_label(window.label());
}

std::expected<std::vector<WindowInfo>, std::string> get_all_windows(const platform::AppHandle& app) {
  std::vector<WindowInfo> out;
  for (const auto& window : app.webview_windows()) {
    WindowInfo info;
    info.label = window.label();
    // When the title cannot be read, the window is listed as "Untitled" instead of the call
    // failing.
    info.title = window.title().value_or("Untitled");
    // file_path holds only the kind of window, judged by the label prefix, and never the decoded
    // path. Editors and untitled viewers both count as "Empty window".
    info.file_path = window.label().starts_with(kFileViewerPrefix) ? "File window" : "Empty window";
    out.push_back(std::move(info));
  }
  return out;
}

std::expected<void, std::string> show_window(const platform::AppHandle& app, const std::string& window_label) {
  auto window = app.find_window(window_label);
  // An unknown label counts as success here, unlike in focus_window.
  if (!window) return {};
  if (auto shown = window->show(); !shown) return std::unexpected("Failed to show window: " + shown.error());
  return {};
}

std::expected<void, std::string> focus_window(const platform::AppHandle& app, const std::string& window_label) {
  auto window = app.find_window(window_label);
  if (!window) return std::unexpected(std::string("Window not found"));
  // Focus comes first; when it fails, the window is not shown.
  if (auto focused = window->focus(); !focused) return std::unexpected("Failed to focus window: " + focused.error());
  if (auto shown = window->show(); !shown) return std::unexpected("Failed to show window: " + shown.error());
  return {};
}

std::expected<void, std::string> refresh_preview(const platform::AppHandle& app, const std::string& window) {
  auto target = app.find_window(window);
  // As in show_window, a window that is gone answers success and no script runs.
  if (!target) return {};
  if (auto ran = target->eval_script("refreshFile()"); !ran)
    return std::unexpected("Failed to refresh preview: " + ran.error());
  return {};
}

std::vector<platform::FileFilter> open_file_dialog_filters() {
  return {
      {"Supported", {"md", "markdown", "json", "yaml", "yml", "txt"}},
      {"Markdown", {"md", "markdown"}},
      {"JSON", {"json"}},
      {"YAML", {"yaml", "yml"}},
      {"Text", {"txt"}},
  };
}

platform::Task<std::expected<std::optional<std::string>, std::string>> open_file_dialog(platform::AppHandle app) {
  platform::OpenFileOptions options;
  // The five filters are rebuilt on each call, in the order the dialog lists them.
  options.filters = open_file_dialog_filters();
  // The dialog answers on its own thread; the task waits without holding its worker or a lock.
  std::optional<std::string> chosen = co_await platform::pick_file(app.dialog(), std::move(options));
  // The chosen path goes through utf8_lossy before it is answered. A cancelled dialog answers the
  // empty optional unchanged.
  if (chosen) chosen = utf8_lossy(*chosen);
  co_return chosen;
}

}  // namespace tarnwick
