// The event stream between the parser, the event filter and the HTML writer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace glyphite::markdown {

enum class EventKind : std::uint8_t {
  start,
  end,
  text,
  code,                // inline code
  html,                // raw HTML of an HTML block; written verbatim if it reaches the writer
  inline_html,         // written verbatim if it reaches the writer
  footnote_reference,  // text: the footnote's label
  soft_break,
  hard_break,
  rule,
  task_list_marker,  // flag: checked
};

enum class Tag : std::uint8_t {
  none,
  paragraph,  // flag: inside a tight list item, so written without <p>
  heading,    // level
  block_quote,
  code_block,  // flag: fenced; text: the whole info string
  html_block,
  list,                 // flag: ordered; number: first number
  item,
  footnote_definition,  // text: label
  table,                // text: one alignment byte per column ('l', 'c', 'r' or 0)
  table_row,            // flag: the header row
  table_cell,
  emphasis,
  strong,
  strikethrough,
  link,   // text: destination; title; link_type
  image,  // text: destination; title
};

enum class LinkType : std::uint8_t {
  inline_link,  // inline, reference and URI autolinks are written alike
  email,        // an email autolink; its destination is the bare address
};

struct Event {
  EventKind kind = EventKind::text;
  Tag tag = Tag::none;
  bool flag = false;
  LinkType link_type = LinkType::inline_link;
  std::uint8_t level = 0;
  int number = 0;
  std::string_view text = {};
  std::string_view title = {};
};

// The events of one document. Views point into the parsed document or into `strings`,
// which keeps texts the filter made alive and in place.
struct EventList {
  std::vector<Event> events;
  std::deque<std::string> strings;
};

class EventSink {
 public:
  virtual void on_event(const Event& event) = 0;

 protected:
  ~EventSink() = default;
};

}  // namespace glyphite::markdown
