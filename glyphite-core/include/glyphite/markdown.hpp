// Markdown to an HTML fragment: CommonMark with tables, footnotes, strikethrough and task
// lists; raw HTML dropped; link and image targets limited to a few schemes; fenced code in a
// known language highlighted into class spans.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace glyphite {

// Never fails; the empty text gives the empty text. The theme is accepted for the callers'
// convenience and does not change the result: colours come from the theme stylesheet.
std::string markdown_to_html_with_theme(std::string_view markdown, std::string_view theme);
std::string markdown_to_html(std::string_view markdown);

// Runs job(0) … job(count - 1), each once, in any order and on any threads, and returns when all
// have run; an exception from a job may be passed on once all have finished.
using JobRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

// The same HTML, with the fenced blocks highlighted as independent jobs through `jobs`.
std::string markdown_to_html_with_theme(std::string_view markdown, std::string_view theme, const JobRunner& jobs);

// After trimming Unicode white space and lower-casing: "http:", "https:" or "mailto:".
bool is_safe_link_url(std::string_view url);
// After trimming Unicode white space and lower-casing: "http:", "https:" or "data:image/".
bool is_safe_image_url(std::string_view url);

}  // namespace glyphite
