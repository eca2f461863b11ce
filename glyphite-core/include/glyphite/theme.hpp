// Colour themes and the highlight stylesheet written from them.
//
// The seven built-in themes are compiled into the library. The process-wide set is built on
// first use under a one-time guard and is read-only afterwards, so any thread may use it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyphite {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0xFF;  // kept from the source; stylesheets do not use it
  friend bool operator==(const Color&, const Color&) = default;
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", either letter case.
std::optional<Color> parse_color(std::string_view text);

struct FontStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

// A scope such as string.quoted.double is its atoms; a path is a descendant chain of scopes
// ("source.css meta.value"); a theme item matches any of its selectors.
using Scope = std::vector<std::string>;
using ScopePath = std::vector<Scope>;

// Comma-separated selectors, each a white-space separated path of dot-separated scopes.
// Empty selectors (a stray comma) are dropped.
std::vector<ScopePath> parse_scope_selectors(std::string_view text);

struct ThemeItem {
  std::optional<std::string> name;
  std::vector<ScopePath> selectors;
  std::optional<Color> foreground;
  std::optional<Color> background;
  std::optional<FontStyle> font_style;
};

struct Theme {
  std::optional<std::string> name;  // display name, e.g. "GitHub" for the key InspiredGitHub
  std::optional<std::string> author;
  std::optional<Color> foreground;
  std::optional<Color> background;
  std::map<std::string, std::string> other_settings;  // caret, selection, gutter, …
  std::vector<ThemeItem> items;
};

// Keyed by theme key, ascending byte order.
using ThemeSet = std::map<std::string, Theme, std::less<>>;

// The built-in themes, freshly read from the data compiled into the library.
std::expected<ThemeSet, std::string> load_default_themes();

// The process-wide set, built on the first call. A failure is kept, so every later call
// reports it too.
const std::expected<ThemeSet, std::string>& load_theme_set();

// The theme stored under exactly `key` (byte for byte), or null.
const Theme* theme_lookup(const ThemeSet& set, std::string_view key);

// The set's first theme in key order, or null for an empty set.
const Theme* first_theme(const ThemeSet& set);

// How a scope atom becomes a class name: the prefix followed by the atom.
struct ClassStyle {
  std::string prefix;
};

// The highlight stylesheet: a comment naming the theme, the ".code" base rule with the
// global colours, then one rule per item.
std::expected<std::string, std::string> stylesheet_for_theme(const Theme& theme, const ClassStyle& style);

// The theme for a page theme name: exactly "dark" or "drac" try Monokai, base16-ocean.dark
// and Solarized (dark); any other name InspiredGitHub, base16-ocean.light and Solarized
// (light); failing those the set's first theme; null for an empty set.
const Theme* choose_theme(const ThemeSet& set, std::string_view page_theme);

// The stylesheet for a page theme name: exactly "dark" or "drac" pick a dark theme, any
// other name a light one. Nothing when no theme is available or the sheet cannot be written.
std::optional<std::string> theme_css(std::string_view page_theme);

}  // namespace glyphite
