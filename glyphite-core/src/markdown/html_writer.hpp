// Writes the filtered events as an HTML fragment. Iterative throughout, so nesting depth
// costs memory in vectors, never stack.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "markdown_events.hpp"

namespace glyphite::markdown {

// Appends the HTML of each event to `out` as it comes.
class HtmlWriter final : public EventSink {
 public:
  explicit HtmlWriter(std::string& out);
  ~HtmlWriter();
  HtmlWriter(const HtmlWriter&) = delete;
  HtmlWriter& operator=(const HtmlWriter&) = delete;
  void on_event(const Event& event) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Appends the HTML of the whole list to `out`.
void render_events_to_html(std::string& out, const EventList& events);

// Element content: &, < and > escaped; quotes stay.
void escape_content(std::string& out, std::string_view text);
// Attribute values: also ", ' and = (as "&#61;").
void escape_attribute(std::string& out, std::string_view text);
// Destinations: percent-encoded outside the URL-safe characters, & as "&amp;", ' as
// "&#x27;" and = as "&#61;", so the value never holds a double quote nor an equals sign.
void escape_destination(std::string& out, std::string_view url);

}  // namespace glyphite::markdown
