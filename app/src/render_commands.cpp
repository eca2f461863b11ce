/*
 * Provides the render commands. render_file_to_html builds a stat-based key and answers from the
 * cache when it can. Otherwise it renders on the blocking pool, then caches and returns the
 * fragment. The other commands convert the text they are given directly on the calling thread,
 * with the glyphite and JSON libraries.
 */
#include "render_commands.hpp"

#include <tarnwick/json.hpp>
#include <glyphite/markdown.hpp>
#include <glyphite/render.hpp>
#include <glyphite/theme.hpp>
#include <platform/io_error.hpp>

#include "app_state.hpp"
#include "pool_jobs.hpp"
#include "render_cache.hpp"
#include "render_worker.hpp"

namespace tarnwick {

platform::Task<CommandResult> render_file_to_html(platform::AppHandle app, std::string path, std::string theme) {
  // A stat failure returns before the cache is looked at, so a deleted file errors even if an old
  // rendering is cached.
  auto key = render_cache_key(path, theme);
  if (!key) co_return std::unexpected(std::move(key.error()));

  // A broken cache lock turns the lookup into a miss and skips the store; it is no error.
  if (auto state = app.try_state<AppState>()) {
    if (auto cache = state->render_cache->lock()) {
      if (std::string* hit = (*cache)->get(*key)) co_return std::string(*hit);
    }
  }

  // The fenced blocks of a Markdown file are highlighted on the blocking pool's other threads too.
  platform::Runtime& runtime = app.runtime();
  // The key already holds its own copies of path and theme, so both strings can be moved into the
  // job. The runtime is captured by reference and must outlive the job.
  auto worker = runtime.spawn_blocking([path = std::move(path), theme = std::move(theme), &runtime] {
    const glyphite::JobRunner jobs = blocking_pool_jobs(runtime, default_job_helpers());
    return render_file_worker(path, theme, &jobs);
  });
  // Two layers of failure: the join itself, then the worker's own error text, which is passed on
  // unprefixed.
  auto joined = co_await worker.join();
  if (!joined) co_return std::unexpected("Join error: " + joined.error().text());
  if (!*joined) co_return std::unexpected(std::move(joined->error()));

  if (auto state = app.try_state<AppState>()) {
    // The fragment is stored before it is moved out to the caller below; reversing these steps
    // would store an emptied string.
    if (auto cache = state->render_cache->lock()) (*cache)->put(std::move(*key), **joined);
  }
  co_return std::move(**joined);
}

std::string parse_markdown(std::string_view content) { return glyphite::markdown_to_html(content); }

std::string parse_markdown_with_theme(std::string_view content, std::string_view theme) {
  return glyphite::markdown_to_html_with_theme(content, theme);
}

CommandResult parse_json_with_theme(std::string_view content, std::string_view theme) {
  return glyphite::json_to_html_with_theme(content, theme);
}

CommandResult parse_yaml_with_theme(std::string_view content, std::string_view theme) {
  return glyphite::yaml_to_html_with_theme(content, theme);
}

CommandResult format_json_pretty(std::string_view content) {
  auto value = tarnwick::json::parse_json_value(content);
  // Parse errors are prefixed "Invalid JSON: ", and write errors get their own prefix.
  if (!value) return std::unexpected("Invalid JSON: " + value.error());
  auto text = tarnwick::json::write_json_pretty(*value);
  if (!text) return std::unexpected("Failed to pretty-print JSON: " + text.error());
  return std::move(*text);
}

CommandResult get_syntax_css(std::string_view theme) {
  auto css = glyphite::theme_css(theme);
  // The library gives no cause here, so the text is fixed.
  if (!css) return std::unexpected(std::string("Failed to generate syntax CSS"));
  return std::move(*css);
}

}  // namespace tarnwick
