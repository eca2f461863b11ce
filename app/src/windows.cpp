#include "windows.hpp"

#include <cerrno>
#include <cmath>
#include <random>
#include <sys/random.h>

#include <tarnwick/json.hpp>
#include <tarnwick/utf8.hpp>

#include "app_config.hpp"
#include "app_state.hpp"
#include "base64url.hpp"
#include "file_argument.hpp"
#include "file_watching.hpp"
#include "preferences.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kViewerPage = "index.html";
constexpr std::string_view kEditorPage = "editor.html";
constexpr std::string_view kEditorTitlePrefix = "Tarnwick Editor - ";
constexpr std::string_view kUntitledItem = "Untitled";
constexpr double kEditorWidth = 800;
constexpr double kEditorHeight = 600;
constexpr double kDefaultViewerWidth = 900;
constexpr double kFallbackViewerHeight = 800;

void fill_random(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (done == size) return;
  // Only a kernel without getrandom(2) gets here; random_device reads the same source.
  std::random_device device;
  for (; done < size; ++done) out[done] = static_cast<unsigned char>(device());
}

// The pair equal to the defaults counts as no stored size.
bool stored_size_usable(std::uint32_t width, std::uint32_t height) {
  auto usable = [](std::uint32_t v) { return v >= 201 && v <= 4999; };
  return usable(width) && usable(height) && !(width == 900 && height == 800);
}

std::optional<double> primary_scale_factor(const platform::AppHandle& app) {
  auto monitor = app.primary_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  return (*monitor)->scale_factor;
}

}  // namespace

// --- helpers ---------------------------------------------------------------------------------

Uuid new_uuid_v4() {
  Uuid uuid{};
  fill_random(uuid.data(), uuid.size());
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string uuid_to_hyphenated(const Uuid& uuid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[uuid[i] >> 4];
    out += kHex[uuid[i] & 0x0F];
  }
  return out;
}

std::string path_to_text_lossy(std::string_view path) { return utf8_lossy(path); }

std::optional<std::string> path_file_name(std::string_view path) {
  // Trailing separators and "." segments name no component of their own: "a/b/" and "a/b/."
  // both end in "b".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  if (path.find_first_not_of('/') == std::string_view::npos) return std::nullopt;  // empty or a root
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

InnerSize viewer_inner_size(std::uint32_t stored_width, std::uint32_t stored_height,
                            const std::optional<platform::Monitor>& primary_monitor) {
  if (stored_size_usable(stored_width, stored_height))
    return {static_cast<double>(stored_width), static_cast<double>(stored_height)};
  if (!primary_monitor) return {kDefaultViewerWidth, kFallbackViewerHeight};
  const double height = static_cast<double>(primary_monitor->size.height) / primary_monitor->scale_factor;
  // A monitor that reports no usable scale would give the window an infinite or empty height.
  if (!std::isfinite(height) || height <= 0) return {kDefaultViewerWidth, kFallbackViewerHeight};
  return {kDefaultViewerWidth, height};
}

std::string editor_title(std::string_view file_path) {
  const std::size_t slash = file_path.rfind('/');
  const std::string_view tail = slash == std::string_view::npos ? file_path : file_path.substr(slash + 1);
  std::string title(kEditorTitlePrefix);
  title += tail;
  return title;
}

std::string editor_init_script(std::string_view file_path, std::string_view preview_window) {
  std::string script = "window.__INITIAL_FILE_PATH__ = ";
  tarnwick::json::append_json_string(script, file_path);
  script += "; window.__PREVIEW_WINDOW__ = ";
  tarnwick::json::append_json_string(script, preview_window);
  script += ";";
  return script;
}

std::string about_script() {
  std::string script = "alert('Tarnwick v";
  script += config::kVersionText;
  script += "\\nA fast Markdown viewer and editor')";
  return script;
}

// --- windows ---------------------------------------------------------------------------------

std::expected<std::string, std::string> open_document_window(const platform::AppHandle& app,
                                                              const std::optional<std::string>& path) {
  const AppPreferences prefs = get_preferences(app).value_or(AppPreferences{});
  const auto state = app.try_state<AppState>();

  std::string label;
  std::string title(kProductTitle);
  std::optional<std::string> path_text;
  if (path) {
    path_text = path_to_text_lossy(*path);
    label = std::string(kFileViewerPrefix) + base64url_encode(*path_text);
    if (auto name = path_file_name(*path)) title = std::string(kProductTitle) + " - " + *name;
  } else {
    label = std::string(kUntitledViewerPrefix) + uuid_to_hyphenated(new_uuid_v4());
  }

  if (path_text && state) {
    // Held until the focus request is made, so a close request cannot drop the entry between
    // the lookup and the focus.
    if (auto open_windows = state->open_windows->lock()) {
      if (auto it = (*open_windows)->find(*path_text); it != (*open_windows)->end()) {
        if (auto live = app.find_window(it->second)) {
          (void)live->focus();
          return it->second;
        }
      }
    }
  }

  std::optional<platform::Monitor> monitor;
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

  if (path_text && state) {
    if (auto open_windows = state->open_windows->lock()) (**open_windows)[*path_text] = label;
  }
  return label;
}

std::expected<std::string, std::string> create_new_window_command(const platform::AppHandle& app,
                                                                  const std::optional<std::string>& file_path) {
  std::optional<std::string> path;
  if (file_path) path = resolve_file_argument(*file_path);
  auto label = open_document_window(app, path);
  if (!label) return std::unexpected("Failed to create window: " + label.error());
  return label;
}

void drop_label_entries(std::unordered_map<std::string, std::string>& open_windows, std::string_view label) {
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
  const std::string label = std::string(kEditorPrefix) + uuid_to_hyphenated(new_uuid_v4());
  auto built = platform::WindowBuilder(app, label, std::string(kEditorPage))
                   .title(editor_title(file_path))
                   .inner_size(kEditorWidth, kEditorHeight)
                   .init_script(editor_init_script(file_path, preview_window))
                   .build();
  if (!built) co_return std::unexpected("Failed to create editor window: " + built.error());
  co_return std::expected<void, std::string>{};
}

// --- menu and events -------------------------------------------------------------------------

std::expected<void, std::string> create_menu(const platform::AppHandle& app) {
  using platform::menu_item;
  using platform::menu_separator;

  platform::Submenu file{"File", true, {}};
  file.entries.push_back(menu_item("new-window", "New Window", "CmdOrCtrl+N"));
  file.entries.push_back(menu_item("open", "Open", "CmdOrCtrl+O"));
  file.entries.push_back(menu_separator());
  file.entries.push_back(menu_item("close", "Close Window", "CmdOrCtrl+W"));
  file.entries.push_back(menu_item("quit", "Quit", "CmdOrCtrl+Q"));

  platform::Submenu window{"Window", true, {}};
  window.entries.push_back(menu_item("new-window", "New Window", "CmdOrCtrl+N"));
  window.entries.push_back(menu_separator());
  for (const auto& open : app.webview_windows()) {
    std::string text = open.title().value_or(std::string(kUntitledItem));
    window.entries.push_back(menu_item(std::string(kWindowItemPrefix) + open.label(), std::move(text)));
  }

  platform::Submenu help{"Help", true, {}};
  help.entries.push_back(menu_item("about", "About Tarnwick"));

  platform::Menu menu;
  menu.submenus.push_back(std::move(file));
  menu.submenus.push_back(std::move(window));
  menu.submenus.push_back(std::move(help));
  return app.set_menu(menu);
}

void handle_menu_event(const platform::AppHandle& app, const std::string& id) {
  if (id == "new-window" || id == "open") {
    (void)create_new_window_command(app, std::nullopt);
  } else if (id == "close") {
    // Closing is the page's own key and button; the item does nothing by design.
  } else if (id == "quit") {
    app.exit(0);
  } else if (id == "about") {
    const auto windows = app.webview_windows();
    if (!windows.empty()) (void)windows.front().eval_script(about_script());
  } else if (id.starts_with(kWindowItemPrefix)) {
    if (auto target = app.find_window(std::string_view(id).substr(kWindowItemPrefix.size()))) {
      (void)target->focus();
      (void)target->show();
    }
  }
}

void handle_window_event(const platform::Window& window, const platform::WindowEvent& event) {
  const platform::AppHandle& app = window.app();
  const std::string& label = window.label();
  switch (event.kind) {
    case platform::WindowEvent::Kind::Resized: {
      const auto state = app.try_state<AppState>();
      if (!state) return;
      const std::optional<double> scale = primary_scale_factor(app);
      const WindowSize size{physical_to_logical(event.size.width, scale), physical_to_logical(event.size.height, scale)};
      if (auto sizes = state->window_sizes->lock()) (**sizes)[label] = size;
      auto pending = state->pending_size_saves->lock();
      if (!pending) return;
      if (auto it = (*pending)->find(label); it != (*pending)->end()) {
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
