// Reading the built-in themes from the theme files compiled into the library.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <tarnwick/json.hpp>
#include "glyphite/theme.hpp"
#include "theme/theme_data.hpp"

namespace glyphite {
namespace {

// -1 marks a byte that is not a hex digit, and parse_color rejects the whole text on it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII spaces only: vertical tab and non-ASCII white space do not separate anything here.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

using tarnwick::json::Value;

// A missing field is no colour (nullopt), not an error, while a field that is present must be a
// string that parse_color accepts.
std::expected<std::optional<Color>, std::string> read_color(const Value& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(std::string(field) + " is not a colour text");
  auto color = parse_color(it->get_ref<const std::string&>());
  if (!color) return std::unexpected(std::string(field) + " is not a colour: " + it->get<std::string>());
  return color;
}

// Unlike read_color, a field of another type reads as absent instead of failing.
std::optional<std::string> read_text(const Value& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<ThemeItem, std::string> read_item(const Value& entry) {
  if (!entry.is_object()) return std::unexpected("an item is not an object");
  ThemeItem item;
  item.name = read_text(entry, "name");
  auto scope = read_text(entry, "scope");
  // Only scope is required; name, the colours and font_style may be left out.
  if (!scope) return std::unexpected("an item has no scope");
  item.selectors = parse_scope_selectors(*scope);
  auto fg = read_color(entry, "foreground");
  if (!fg) return std::unexpected(fg.error());
  item.foreground = *fg;
  auto bg = read_color(entry, "background");
  if (!bg) return std::unexpected(bg.error());
  item.background = *bg;
  if (auto it = entry.find("font_style"); it != entry.end()) {
    if (!it->is_array()) return std::unexpected("font_style is not a list");
    FontStyle style;
    for (const Value& flag : *it) {
      // A non-string flag becomes the empty word and fails below, with its JSON text in the
      // message.
      const std::string word = flag.is_string() ? flag.get<std::string>() : std::string();
      if (word == "bold") {
        style.bold = true;
      } else if (word == "italic") {
        style.italic = true;
      } else if (word == "underline") {
        style.underline = true;
      } else {
        return std::unexpected("unknown font style " + flag.dump());
      }
    }
    // A present but empty list still sets a default FontStyle.
    item.font_style = style;
  }
  return item;
}

std::expected<std::pair<std::string, Theme>, std::string> read_theme(std::string_view text) {
  auto parsed = tarnwick::json::parse_json_value(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Value& root = *parsed;
  if (!root.is_object()) return std::unexpected("not an object");
  auto key = read_text(root, "key");
  // The key names the theme in the set and must be a non-empty string.
  if (!key || key->empty()) return std::unexpected("no key");
  Theme theme;
  theme.name = read_text(root, "name");
  theme.author = read_text(root, "author");
  // A settings field that is not an object is ignored rather than rejected.
  if (auto it = root.find("settings"); it != root.end() && it->is_object()) {
    auto fg = read_color(*it, "foreground");
    if (!fg) return std::unexpected(fg.error());
    theme.foreground = *fg;
    auto bg = read_color(*it, "background");
    if (!bg) return std::unexpected(bg.error());
    theme.background = *bg;
    for (const auto& [name, value] : it->items()) {
      if (name == "foreground" || name == "background") continue;
      // Settings other than the two colours are kept as text: strings as they are, other values as
      // their JSON dump, so 2 becomes "2".
      theme.other_settings.emplace(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
  }
  if (auto it = root.find("items"); it != root.end()) {
    if (!it->is_array()) return std::unexpected("items is not a list");
    for (const Value& entry : *it) {
      auto item = read_item(entry);
      // The first bad item fails the whole theme.
      if (!item) return std::unexpected(item.error());
      theme.items.push_back(std::move(*item));
    }
  }
  return std::pair{std::move(*key), std::move(theme)};
}

}  // namespace

std::optional<Color> parse_color(std::string_view text) {
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  text.remove_prefix(1);
  int digits[8];
  // Only these lengths pass, and the check comes before the loop, so at most the eight entries of
  // digits are written.
  if (text.size() != 3 && text.size() != 4 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hex_value(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  // Short forms repeat each digit, which is the same as multiplying by 17: "#f80" gives 255, 136,
  // 0. Long forms read pairs: "#80ff0040" gives 128, 255, 0 and alpha 64.
  auto channel = [&](std::size_t i) -> std::uint8_t {
    if (text.size() <= 4) return static_cast<std::uint8_t>(digits[i] * 17);
    return static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  // Alpha is opaque unless a fourth channel is given.
  Color c{channel(0), channel(1), channel(2), 0xFF};
  if (text.size() == 4 || text.size() == 8) c.a = channel(3);
  return c;
}

// Commas separate selectors, white space separates the scopes of a path, and dots separate the
// parts of a scope. "source.js meta, text" gives two paths, [[source, js], [meta]] and [[text]].
std::vector<ScopePath> parse_scope_selectors(std::string_view text) {
  std::vector<ScopePath> selectors;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    ScopePath path;
    while (!part.empty()) {
      std::size_t end = 0;
      while (end < part.size() && !is_space(part[end])) ++end;
      Scope scope;
      std::string_view word = part.substr(0, end);
      while (!word.empty()) {
        const std::size_t dot = word.find('.');
        // dot == 0 skips the empty part that a leading or doubled dot leaves, so "a..b" gives a
        // and b.
        if (dot != 0) scope.emplace_back(word.substr(0, dot));
        if (dot == std::string_view::npos) break;
        word.remove_prefix(dot + 1);
      }
      if (!scope.empty()) path.push_back(std::move(scope));
      part = trim(part.substr(end));
    }
    // Empty selectors, as in "a,,b" or after a trailing comma, are dropped.
    if (!path.empty()) selectors.push_back(std::move(path));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return selectors;
}

std::expected<ThemeSet, std::string> load_default_themes() {
  ThemeSet set;
  for (const auto& file : theme_data::embedded_theme_files()) {
    // Loading stops at the first file that does not read, with that file named in the error, or at
    // a key that two files share.
    auto theme = read_theme(file.text);
    if (!theme) return std::unexpected("built-in theme " + std::string(file.name) + ": " + theme.error());
    auto [it, inserted] = set.emplace(std::move(theme->first), std::move(theme->second));
    if (!inserted) return std::unexpected("built-in theme key " + it->first + " is given twice");
  }
  return set;
}

const std::expected<ThemeSet, std::string>& load_theme_set() {
  // Built once and never freed: callers keep pointers into it for the life of the process.
  static std::once_flag once;
  static std::expected<ThemeSet, std::string>* set = nullptr;
  // call_once makes concurrent first callers wait for a single load. A failed load is kept as
  // well, so it is never retried.
  std::call_once(once, [] { set = new std::expected<ThemeSet, std::string>(load_default_themes()); });
  return *set;
}

const Theme* theme_lookup(const ThemeSet& set, std::string_view key) {
  // Null for an unknown key; the pointer is valid as long as the set lives.
  auto it = set.find(key);
  return it == set.end() ? nullptr : &it->second;
}

// The first theme in the set's own order, or null for an empty set.
const Theme* first_theme(const ThemeSet& set) { return set.empty() ? nullptr : &set.begin()->second; }

}  // namespace glyphite
