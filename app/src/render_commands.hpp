// The page commands that render text or files, and the render cache behind
// render_file_to_html.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <platform/app.hpp>

#include "app_state.hpp"

namespace tarnwick {

using CommandResult = std::expected<std::string, std::string>;

// The size and whole-second modification time that, with the path and theme, key a rendering;
// or "Failed to stat file: " + cause.
std::expected<RenderCacheKey, std::string> render_cache_key(std::string path, std::string theme);

// Answers an unchanged file from the cache (one stat, one copy); otherwise reads and renders
// it on the blocking pool and stores the fragment. Error texts are never cached.
platform::Task<CommandResult> render_file_to_html(platform::AppHandle app, std::string path, std::string theme);

// Drops every cached rendering of this exact path text, whatever its theme, size and time.
void invalidate_render_cache(const platform::AppHandle& app, std::string_view path);

std::string parse_markdown(std::string_view content);
std::string parse_markdown_with_theme(std::string_view content, std::string_view theme);
CommandResult parse_json_with_theme(std::string_view content, std::string_view theme);
CommandResult parse_yaml_with_theme(std::string_view content, std::string_view theme);
CommandResult format_json_pretty(std::string_view content);
CommandResult get_syntax_css(std::string_view theme);

}  // namespace tarnwick
