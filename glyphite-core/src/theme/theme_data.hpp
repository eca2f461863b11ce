// The theme files compiled into the library (generated at build time from data/themes).
#pragma once

#include <span>
#include <string_view>

namespace glyphite::theme_data {

struct EmbeddedFile {
  std::string_view name;
  std::string_view text;
};

std::span<const EmbeddedFile> embedded_theme_files();

}  // namespace glyphite::theme_data
