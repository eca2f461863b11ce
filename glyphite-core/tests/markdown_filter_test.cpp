/*
 * Tests the markdown filter that sits between the parser's events and the HTML writer. render runs
 * a document through ParsedDocument, filter_document and render_events_to_html, with a grammar-set
 * loader that counts its calls. The tests check when the set is loaded, what the writer emits
 * before the URL pass, and how a code block's text events are merged before the block is
 * highlighted or passed on.
 */
#include <glyphite/highlight.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../src/markdown/html_writer.hpp"
#include "../src/markdown/markdown_filter.hpp"
#include "../src/markdown/markdown_parser.hpp"

namespace {

using namespace glyphite::markdown;

// Shared by every test in this file; only GrammarSetOnlyForCodeWithALanguage resets and reads it.
int syntax_set_requests = 0;

// Given to the filter as its loader in place of load_syntax_set, adding one per call.
const glyphite::SyntaxSet& counting_syntax_set() {
  ++syntax_set_requests;
  return glyphite::load_syntax_set();
}

std::string render(const std::string& markdown) {
  const ParsedDocument document(markdown);
  const EventList events = filter_document(document, &counting_syntax_set);
  std::string html;
  render_events_to_html(html, events);
  return html;
}

TEST(MarkdownFilter, GrammarSetOnlyForCodeWithALanguage) {
  struct Case {
    std::string markdown;
    int requests;
  };
  // Two json fences give 2 requests, so the set is asked for once per fence with an info string,
  // not once per document. An unknown language still costs a request, while indented, info-less
  // and tilde fences cost none.
  const Case cases[] = {
      {"# Plain\n\ntext `code` [l](https://x)\n", 0},
      {"    indented\n", 0},
      {"```\nno info\n```\n", 0},
      {"~~~\n~~~\n", 0},
      {"```nosuchlanguage\nx\n```\n", 1},
      {"```json\n1\n```\n\n```json\n2\n```\n", 2},
  };
  for (const Case& c : cases) {
    syntax_set_requests = 0;
    render(c.markdown);
    EXPECT_EQ(syntax_set_requests, c.requests) << c.markdown;
  }
}

TEST(MarkdownFilter, EventsBeforeTheUrlPass) {
  // Before the URL pass, the writer's own targets: unsafe links are "#" already, an email
  // autolink is "mailto:" + "#", and a footnote reference points at its label.
  EXPECT_EQ(render("[a](javascript:x) <me@example.com> ![i](rel.png) x[^n]\n\n[^n]: y\n"),
            "<p><a href=\"#\">a</a> <a href=\"mailto:#\">me@example.com</a> <img src=\"\" alt=\"i\" /> "
            "x<sup class=\"footnote-reference\"><a href=\"#n\">1</a></sup></p>\n"
            "<div class=\"footnote-definition\" id=\"n\"><sup class=\"footnote-definition-label\">1</sup>\n"
            "<p>y</p>\n</div>\n");
}

// Keeps every event the filter passes on, in order, so a test can count and inspect them
// afterwards.
class Collector final : public EventSink {
 public:
  void on_event(const Event& event) override {
    // Copy the texts: without kept texts, the filter's own are valid only until its next event.
    events.push_back(event);
    texts.emplace_back(event.text);
  }
  std::vector<Event> events;
  std::vector<std::string> texts;
};

TEST(MarkdownFilter, CodeTextsAreJoinedBeforeTheBlockIsFinished) {
  for (const char* language : {"", "nosuchlanguage", "json"}) {
    Collector collector;
    MarkdownFilter filter(collector, &counting_syntax_set);
    // Fed by hand as a fenced block whose text arrives in two pieces, followed by text outside it.
    filter.on_event({.kind = EventKind::start, .tag = Tag::code_block, .flag = true, .text = language});
    filter.on_event({.kind = EventKind::text, .text = "[1,\n"});
    filter.on_event({.kind = EventKind::text, .text = "2]\n"});
    filter.on_event({.kind = EventKind::end, .tag = Tag::code_block, .flag = true});
    filter.on_event({.kind = EventKind::text, .text = "after"});

    // A known language turns the whole block into one html event, so only 2 events arrive; its two
    // newlines show both pieces reached the one highlighted body.
    if (std::string_view(language) == "json") {
      ASSERT_EQ(collector.events.size(), 2u);
      EXPECT_EQ(collector.events[0].kind, EventKind::html);
      EXPECT_TRUE(collector.texts[0].starts_with("<div class=\"highlight\"><pre><code class=\"language-json\">"));
      EXPECT_EQ(std::count(collector.texts[0].begin(), collector.texts[0].end(), '\n'), 2) << collector.texts[0];
    } else {
      // Without a grammar the block passes through as start, one text joined from both pieces, and
      // end, then "after": 4 events.
      ASSERT_EQ(collector.events.size(), 4u) << language;
      EXPECT_EQ(collector.texts[0], language);
      EXPECT_EQ(collector.events[1].kind, EventKind::text);
      EXPECT_EQ(collector.texts[1], "[1,\n2]\n");
      EXPECT_EQ(collector.events[2].kind, EventKind::end);
    }
    EXPECT_EQ(collector.texts.back(), "after");
  }
}

}  // namespace
