/*
 * Parses keyboard accelerator texts such as "CmdOrCtrl+Shift+S" and checks the accelerators of a
 * menu. parse_accelerator splits the text on '+', reads every part but the last as a modifier and
 * normalises the last as the key. validate_menu walks each submenu's entries recursively and stops
 * at the first accelerator that fails, returning that accelerator's error text. Names are matched
 * without regard to case, and keys come back in one canonical spelling.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/menu.hpp"

namespace platform {

namespace {

// Lowercases byte by byte; used so that modifier and key names match whatever their case.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

constexpr std::array kNamedKeys = {"Enter", "Return", "Space", "Tab", "Backspace", "Delete", "Escape", "Esc",
                                   "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
                                   "Insert", "Plus", "Minus"};

// A single letter or digit is uppercased ("a" gives "A"), a single punctuation character is kept,
// and a named key comes back spelt as in kNamedKeys ("esc" gives "Esc"). Function keys run F1 to
// F24: "f12" gives "F12", while "F0", "F25" and "F1x" fail.
std::optional<std::string> normalise_key(std::string_view key) {
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::ispunct(c)) return std::string(key);
    return std::nullopt;
  }
  for (std::string_view named : kNamedKeys)
    if (lower(named) == lower(key)) return std::string(named);
  // The length limit allows at most two digits, and the range check then keeps 1 to 24. A lone "F"
  // never gets here because single characters are handled above.
  if ((key[0] == 'F' || key[0] == 'f') && key.size() <= 3) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return std::string("F") + std::to_string(n);
  }
  return std::nullopt;
}

std::expected<void, std::string> validate_entries(const std::vector<MenuEntry>& entries) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e.value)) {
      if (item->accelerator)
        if (auto a = parse_accelerator(*item->accelerator); !a) return std::unexpected(a.error());
    } else if (const auto* sub = std::get_if<Submenu>(&e.value)) {
      if (auto ok = validate_entries(sub->entries); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("invalid accelerator `" + std::string(text) + "`: " + std::string(why));
  };
  Accelerator acc;
  std::string_view rest = text;
  // "Ctrl++" names the plus key: split on '+' only where a part is not empty.
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    // The search starts at position 1 so that a part may itself be "+". For "Ctrl++", the first
    // '+' from position 1 is at 4, giving "Ctrl"; the rest "+" then has no '+' after its first
    // character, so the key is "+".
    auto pos = rest.find('+', 1);
    if (pos == std::string_view::npos) {
      parts.push_back(rest);
      break;
    }
    parts.push_back(rest.substr(0, pos));
    rest.remove_prefix(pos + 1);
  }
  // Only an empty text leaves no parts.
  if (parts.empty()) return fail("empty");
  // Every part but the last must be a modifier; a repeated modifier just sets its flag again.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmdorcontrol" || m == "commandorctrl" || m == "ctrl" ||
        m == "control")
      acc.control = true;
    else if (m == "shift")
      acc.shift = true;
    else if (m == "alt" || m == "option")
      acc.alt = true;
    else if (m == "super" || m == "cmd" || m == "command" || m == "meta")
      acc.super = true;
    else
      return fail(std::string("unknown modifier ").append(parts[i]));
  }
  auto key = normalise_key(parts.back());
  if (!key) return fail(std::string("unknown key ").append(parts.back()));
  acc.key = *key;
  return acc;
}

// Only entries inside submenus are checked, at any depth.
std::expected<void, std::string> validate_menu(const Menu& menu) {
  for (const auto& sub : menu.submenus)
    if (auto ok = validate_entries(sub.entries); !ok) return ok;
  return {};
}

}  // namespace platform
