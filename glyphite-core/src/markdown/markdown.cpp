#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include "html_writer.hpp"
#include "markdown_filter.hpp"
#include "markdown_parser.hpp"
#include "url_pass.hpp"

namespace glyphite {

std::string markdown_to_html_with_theme(std::string_view markdown, std::string_view /*theme*/) {
  if (markdown.empty()) return {};
  std::string html;
  {
    const markdown::ParsedDocument document(markdown);
    const markdown::EventList events = markdown::filter_document(document, &load_syntax_set);
    html.reserve(markdown.size() + markdown.size() / 4);
    markdown::render_events_to_html(html, events);
  }
  return markdown::apply_url_pass(html);
}

std::string markdown_to_html(std::string_view markdown) { return markdown_to_html_with_theme(markdown, {}); }

}  // namespace glyphite
