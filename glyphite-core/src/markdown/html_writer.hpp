// Writes the filtered events as an HTML fragment. Iterative throughout, so nesting depth
// costs memory in vectors, never stack.
#pragma once

#include <string>
#include <string_view>

#include "markdown_events.hpp"

namespace glyphite::markdown {

// Appends the HTML of the whole list to `out`.
void render_events_to_html(std::string& out, const EventList& events);

// Element content: &, < and > escaped; quotes stay.
void escape_content(std::string& out, std::string_view text);
// Attribute values: also " and '.
void escape_attribute(std::string& out, std::string_view text);
// Destinations: percent-encoded outside the URL-safe characters, & as "&amp;" and ' as
// "&#x27;", so the value never holds a double quote.
void escape_destination(std::string& out, std::string_view url);

}  // namespace glyphite::markdown
