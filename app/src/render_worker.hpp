// Reading a file and turning it into the fragment the viewer shows, by its kind.
#pragma once

#include <expected>
#include <string>

#include <glyphite/markdown.hpp>

namespace tarnwick {

// Reads and renders one file. Runs on the blocking pool; the theme is passed on unchanged. With
// `jobs`, a Markdown file's fenced blocks are highlighted as jobs through it.
std::expected<std::string, std::string> render_file_worker(const std::string& path, const std::string& theme,
                                                           const glyphite::JobRunner* jobs = nullptr);

}  // namespace tarnwick
