/*
 * Builds the application menu and acts on its items. create_menu rebuilds File, Window and Help on
 * each call, listing every open webview window with an id of kWindowItemPrefix plus its label,
 * titled by the window's title or "Untitled". handle_menu_event matches the same ids: New Window
 * and Open both create a window with no path, Quit exits, About runs about_script in the first
 * window, and a window item focuses and shows the window whose label follows the prefix.
 */
#include "menu.hpp"

#include "app_config.hpp"
#include "windows.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kUntitledItem = "Untitled";

}  // namespace

std::string about_script() {
  // The source's "\\n" puts a backslash and n into the script, which JavaScript reads as a line
  // break inside the alert string.
  std::string script = "alert('Tarnwick v";
  script += config::kVersionText;
  script += "\\nA fast Markdown viewer and editor')";
  return script;
}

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
  // The list holds the windows open at this call; windows opened later appear only after
  // create_menu runs again.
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
    // The rest of the id is taken as the label: "window-main" looks up "main"; a window already
    // gone is skipped silently.
    if (auto target = app.find_window(std::string_view(id).substr(kWindowItemPrefix.size()))) {
      (void)target->focus();
      (void)target->show();
    }
  }
}

}  // namespace tarnwick
