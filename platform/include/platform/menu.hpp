// The application menu, built whole and installed as a whole.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

struct MenuItem {
  std::string id;
  std::string text;
  std::optional<std::string> accelerator;  // for example "CmdOrCtrl+N"
  bool enabled = true;
};

struct MenuSeparator {};

struct MenuEntry;

struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct MenuEntry {
  std::variant<MenuItem, MenuSeparator, Submenu> value;
};

struct Menu {
  std::vector<Submenu> submenus;
};

inline MenuEntry menu_item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt,
                           bool enabled = true) {
  return MenuEntry{MenuItem{std::move(id), std::move(text), std::move(accelerator), enabled}};
}
inline MenuEntry menu_separator() { return MenuEntry{MenuSeparator{}}; }
inline MenuEntry submenu_entry(Submenu s) { return MenuEntry{std::move(s)}; }

// A parsed accelerator. "CmdOrCtrl" and "CommandOrControl" mean Control here.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // upper-case letter or digit, or a named key such as "F5", "Enter", "Plus"
};

// Fails with an error text naming the accelerator for an unknown modifier or key.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// Checks every accelerator of the menu; the first error.
std::expected<void, std::string> validate_menu(const Menu& menu);

}  // namespace platform
