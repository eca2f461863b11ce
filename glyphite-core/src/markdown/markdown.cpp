#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include "fence_jobs.hpp"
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
    html.reserve(markdown.size() + markdown.size() / 2);
    // Events go straight from the filter to the writer: the writer still sees every event
    // once and in order, without the whole list held in memory.
    markdown::HtmlWriter writer(html);
    markdown::MarkdownFilter filter(writer, &load_syntax_set);
    document.walk(filter);
  }
  // In the writer's own buffer: the fragment is never copied whole.
  markdown::apply_url_pass_in_place(html);
  return html;
}

namespace {

class DiscardEvents final : public markdown::EventSink {
 public:
  void on_event(const markdown::Event&) override {}
};

}  // namespace

std::string markdown_to_html_with_theme(std::string_view markdown, std::string_view /*theme*/,
                                        const JobRunner& jobs) {
  if (markdown.empty()) return {};
  std::string html;
  {
    const markdown::ParsedDocument document(markdown);
    // A first walk only gathers the fences, which are highlighted as jobs; the second writes the
    // document with their blocks in place.
    DiscardEvents discard;
    markdown::MarkdownFilter gather(discard, &load_syntax_set, true);
    std::vector<markdown::FenceJob> fences;
    gather.collect_fences(&fences);
    document.walk(gather);
    std::vector<std::optional<std::string>> blocks = markdown::highlight_fences(fences, &load_syntax_set, jobs);

    html.reserve(markdown.size() + markdown.size() / 2);
    markdown::HtmlWriter writer(html);
    markdown::MarkdownFilter filter(writer, &load_syntax_set);
    filter.use_fences(&blocks);
    document.walk(filter);
  }
  markdown::apply_url_pass_in_place(html);
  return html;
}

std::string markdown_to_html(std::string_view markdown) { return markdown_to_html_with_theme(markdown, {}); }

}  // namespace glyphite
