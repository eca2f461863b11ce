// The page commands that render text or files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <platform/app.hpp>

namespace tarnwick {

using CommandResult = std::expected<std::string, std::string>;

// Answers an unchanged file from the cache (one stat, one copy); otherwise reads and renders
// it on the blocking pool and stores the fragment. Error texts are never cached.
platform::Task<CommandResult> render_file_to_html(platform::AppHandle app, std::string path, std::string theme);

std::string parse_markdown(std::string_view content);
std::string parse_markdown_with_theme(std::string_view content, std::string_view theme);
CommandResult parse_json_with_theme(std::string_view content, std::string_view theme);
CommandResult parse_yaml_with_theme(std::string_view content, std::string_view theme);
CommandResult format_json_pretty(std::string_view content);
CommandResult get_syntax_css(std::string_view theme);

}  // namespace tarnwick
