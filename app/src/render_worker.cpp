/*
 * Reads one file and renders it by the kind taken from its path. JSON, YAML and plain text are
 * rendered directly; Markdown uses the job runner when one is given.
 */
#include "render_worker.hpp"

#include <glyphite/markdown.hpp>
#include <glyphite/render.hpp>

#include "file_text.hpp"

namespace tarnwick {

std::expected<std::string, std::string> render_file_worker(const std::string& path, const std::string& theme,
                                                           const glyphite::JobRunner* jobs) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // A read failure returns before the kind is considered; Markdown leaves the switch for the
  // runner choice below.
  switch (file_kind_for_path(path)) {
    case FileKind::json: return glyphite::json_to_html_with_theme(*text, theme);
    case FileKind::yaml: return glyphite::yaml_to_html_with_theme(*text, theme);
    case FileKind::plain_text: return plain_text_html(*text);
    case FileKind::markdown: break;
  }
  if (jobs) return glyphite::markdown_to_html_with_theme(*text, theme, *jobs);
  // Without a runner, every fenced block is highlighted on this thread.
  return glyphite::markdown_to_html_with_theme(*text, theme);
}

}  // namespace tarnwick
