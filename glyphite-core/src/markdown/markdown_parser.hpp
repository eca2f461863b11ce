// The Markdown parser: cmark-gfm with tables, footnotes, strikethrough and task lists, its
// node tree walked in order as a stream of events.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmark_handles.hpp"
#include "markdown_events.hpp"
#include "node_arena.hpp"

namespace glyphite::markdown {

class ParsedDocument {
 public:
  // Ill-formed UTF-8 and NUL bytes become U+FFFD before parsing, so every text the events
  // carry is valid UTF-8.
  explicit ParsedDocument(std::string_view markdown);
  ~ParsedDocument();
  ParsedDocument(const ParsedDocument&) = delete;
  ParsedDocument& operator=(const ParsedDocument&) = delete;

  // The events in document order. Their views stay valid while the document lives.
  void walk(EventSink& sink) const;

 private:
  void place_footnote_definitions();
  std::string_view footnote_label_from_source(cmark_node* definition) const;
  bool is_email_autolink(cmark_node* link, std::string_view address) const;
  std::size_t offset_of(int line, int column) const;
  std::string_view footnote_label(cmark_node* reference) const;

  mutable NodeArena arena_;  // holds the tree; declared first, so it outlives every use of it
  std::string repaired_;
  std::string_view source_;
  CmarkNode root_;
  std::vector<std::string> labels_by_number_;  // by the parser's footnote number - 1
  std::unordered_map<cmark_node*, std::string_view> definition_labels_;
  mutable std::vector<std::size_t> line_starts_;
};

}  // namespace glyphite::markdown
