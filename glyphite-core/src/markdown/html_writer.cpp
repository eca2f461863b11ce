/*
 * Turns a stream of Markdown events into HTML, appending to a caller-owned string. `HtmlWriter`
 * hides `HtmlWriterState` behind a pointer, and each event passes through `write`. `write` first
 * places a pending task-list box, then sends any event inside an image to alt-text mode, and
 * otherwise dispatches to `start`, `end` or the inline cases. Between events, the state keeps a
 * stack of open tables, the image nesting depth with saved titles, and the footnote numbers. The
 * saved titles, table alignments and footnote labels are views into the events' text, so those
 * events must outlive the writer.
 */
#include "html_writer.hpp"

#include <tarnwick/html_escape.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace glyphite::markdown {
namespace {

// Twenty digits and a sign fit the widest `long long`, so 24 bytes suffice. `to_chars` writes no
// terminator, so only up to `ptr` is appended.
void append_number(std::string& out, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A newline before a block element unless the text already ends a line.
void line_break_before_block(std::string& out) {
  // Writes nothing at the very start of the output, so the first block opens on the first line.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

// Tracks one open table. `alignments` holds one letter per column ('l', 'c', 'r', or other for
// none). `column` indexes the next cell, and `body_open` makes `<tbody>` open only once.
struct TableState {
  std::string_view alignments;
  std::size_t column = 0;
  bool in_header = false;
  bool body_open = false;
};

class HtmlWriterState {
 public:
  explicit HtmlWriterState(std::string& out) : out_(out) {}

  void write(const Event& event) {
    // The task box is held back by one event, so it can land inside the following paragraph's
    // opening tag.
    if (marker_pending_) {
      // In a loose item the box goes inside the item's first paragraph, so that it stands
      // on the paragraph's line rather than on a line of its own.
      marker_pending_ = false;
      // A paragraph with `flag` set writes no `<p>`, so there the box is written before the event
      // instead.
      if (event.kind == EventKind::start && event.tag == Tag::paragraph && !event.flag) {
        start(event);
        out_.append(pending_marker_text_);
        return;
      }
      out_.append(pending_marker_text_);
    }
    // Once inside an image, nothing is written as markup until the outermost image ends.
    if (image_depth_ > 0) {
      write_alt_text(event);
      return;
    }
    switch (event.kind) {
      case EventKind::start: start(event); break;
      case EventKind::end: end(event); break;
      case EventKind::text: escape_content(out_, event.text); break;
      case EventKind::code:
        out_.append("<code>");
        escape_content(out_, event.text);
        out_.append("</code>");
        break;
      case EventKind::html:
      // Raw HTML events are copied unescaped.
      case EventKind::inline_html: out_.append(event.text); break;
      case EventKind::footnote_reference:
        out_.append("<sup class=\"footnote-reference\"><a href=\"#");
        escape_destination(out_, event.text);
        out_.append("\">");
        append_number(out_, footnote_number(event.text));
        out_.append("</a></sup>");
        break;
      case EventKind::soft_break: out_.push_back('\n'); break;
      case EventKind::hard_break: out_.append("<br />\n"); break;
      case EventKind::rule:
        line_break_before_block(out_);
        out_.append("<hr />\n");
        break;
      case EventKind::task_list_marker:
        // Both texts are string literals, so holding them as a view is valid for the writer's
        // lifetime.
        pending_marker_text_ = event.flag ? "<input disabled=\"\" type=\"checkbox\" checked=\"\"/>"
                                          : "<input disabled=\"\" type=\"checkbox\"/>";
        marker_pending_ = true;
        break;
    }
  }

 private:
  void start(const Event& event) {
    switch (event.tag) {
      case Tag::paragraph:
        if (!event.flag) {
          line_break_before_block(out_);
          out_.append("<p>");
        }
        break;
      case Tag::heading:
        line_break_before_block(out_);
        out_.append("<h");
        append_number(out_, event.level);
        out_.push_back('>');
        break;
      case Tag::block_quote:
        line_break_before_block(out_);
        out_.append("<blockquote>\n");
        break;
      case Tag::code_block: {
        line_break_before_block(out_);
        // Only the first word of the info string names the language. "rust ignore" gives class
        // "language-rust", and an empty info string gives no class.
        const std::string_view word = event.text.substr(0, event.text.find(' '));
        if (word.empty()) {
          out_.append("<pre><code>");
        } else {
          out_.append("<pre><code class=\"language-");
          escape_attribute(out_, word);
          out_.append("\">");
        }
        break;
      }
      case Tag::html_block: break;
      case Tag::list:
        line_break_before_block(out_);
        // `flag` marks an ordered list. A start number other than 1 is written out, so 3 gives
        // `<ol start="3">`.
        if (!event.flag) {
          out_.append("<ul>\n");
        } else if (event.number != 1) {
          out_.append("<ol start=\"");
          append_number(out_, event.number);
          out_.append("\">\n");
        } else {
          out_.append("<ol>\n");
        }
        break;
      case Tag::item:
        line_break_before_block(out_);
        out_.append("<li>");
        break;
      case Tag::footnote_definition:
        line_break_before_block(out_);
        out_.append("<div class=\"footnote-definition\" id=\"");
        escape_attribute(out_, event.text);
        out_.append("\"><sup class=\"footnote-definition-label\">");
        append_number(out_, footnote_number(event.text));
        out_.append("</sup>");
        break;
      case Tag::table:
        line_break_before_block(out_);
        out_.append("<table>\n");
        tables_.push_back({.alignments = event.text});
        break;
      case Tag::table_row:
        // A row outside any table writes nothing.
        if (tables_.empty()) break;
        tables_.back().column = 0;
        tables_.back().in_header = event.flag;
        // A header row opens `<thead>`, which its end closes. The first body row opens `<tbody>`,
        // which the table's end closes.
        if (event.flag) {
          out_.append("<thead>\n");
        } else if (!tables_.back().body_open) {
          out_.append("<tbody>\n");
          tables_.back().body_open = true;
        }
        out_.append("<tr>\n");
        break;
      case Tag::table_cell: {
        const bool header = !tables_.empty() && tables_.back().in_header;
        out_.append(header ? "<th" : "<td");
        // Cells beyond the alignment string, or with an unknown letter, get no style.
        if (!tables_.empty() && tables_.back().column < tables_.back().alignments.size()) {
          switch (tables_.back().alignments[tables_.back().column]) {
            case 'l': out_.append(" style=\"text-align: left\""); break;
            case 'c': out_.append(" style=\"text-align: center\""); break;
            case 'r': out_.append(" style=\"text-align: right\""); break;
            default: break;
          }
        }
        out_.push_back('>');
        break;
      }
      case Tag::emphasis: out_.append("<em>"); break;
      case Tag::strong: out_.append("<strong>"); break;
      case Tag::strikethrough: out_.append("<del>"); break;
      case Tag::link:
        out_.append("<a href=\"");
        if (event.link_type == LinkType::email) out_.append("mailto:");
        escape_destination(out_, event.text);
        out_.push_back('"');
        if (!event.title.empty()) {
          out_.append(" title=\"");
          escape_attribute(out_, event.title);
          out_.push_back('"');
        }
        out_.push_back('>');
        break;
      case Tag::image:
        out_.append("<img src=\"");
        escape_destination(out_, event.text);
        out_.append("\" alt=\"");
        // The alt attribute is left open, and the title waits until the image ends, because the
        // alt text comes from the events in between.
        image_titles_.push_back(event.title);
        // Set rather than incremented, because `write` only reaches here when no image is open.
        image_depth_ = 1;
        break;
      case Tag::none: break;
    }
  }

  void end(const Event& event) {
    switch (event.tag) {
      case Tag::paragraph:
        // The `flag` on the end event must match its start, or `<p>` and `</p>` will not pair.
        if (!event.flag) out_.append("</p>\n");
        break;
      case Tag::heading:
        out_.append("</h");
        append_number(out_, event.level);
        out_.append(">\n");
        break;
      case Tag::block_quote:
        line_break_before_block(out_);
        out_.append("</blockquote>\n");
        break;
      case Tag::code_block: out_.append("</code></pre>\n"); break;
      case Tag::html_block: break;
      // The end event's `flag` picks the closing tag and must match the start's.
      case Tag::list: out_.append(event.flag ? "</ol>\n" : "</ul>\n"); break;
      case Tag::item: out_.append("</li>\n"); break;
      case Tag::footnote_definition:
        line_break_before_block(out_);
        out_.append("</div>\n");
        break;
      case Tag::table:
        if (!tables_.empty()) {
          if (tables_.back().body_open) out_.append("</tbody>\n");
          tables_.pop_back();
        }
        out_.append("</table>\n");
        break;
      case Tag::table_row:
        out_.append("</tr>\n");
        if (!tables_.empty() && tables_.back().in_header) out_.append("</thead>\n");
        break;
      case Tag::table_cell:
        if (!tables_.empty()) {
          out_.append(tables_.back().in_header ? "</th>\n" : "</td>\n");
          // Advances to the next column, so the next cell reads the next alignment letter.
          ++tables_.back().column;
        } else {
          out_.append("</td>\n");
        }
        break;
      case Tag::emphasis: out_.append("</em>"); break;
      case Tag::strong: out_.append("</strong>"); break;
      case Tag::strikethrough: out_.append("</del>"); break;
      case Tag::link: out_.append("</a>"); break;
      case Tag::image: break;  // closed in write_alt_text
      case Tag::none: break;
    }
  }

  // Inside an image only its text counts, as the alt attribute; nested images add theirs.
  void write_alt_text(const Event& event) {
    switch (event.kind) {
      case EventKind::text:
      // Code inside an image contributes its text only, escaped for the attribute, without
      // `<code>` tags.
      case EventKind::code: escape_attribute(out_, event.text); break;
      case EventKind::soft_break:
      case EventKind::hard_break: out_.push_back(' '); break;
      case EventKind::start:
        // Only the depth grows for a nested image. No title is pushed, so only the outermost
        // image's title is written.
        if (event.tag == Tag::image) ++image_depth_;
        break;
      case EventKind::end:
        // Only the outermost image's end closes the alt attribute and the tag.
        if (event.tag == Tag::image && --image_depth_ == 0) {
          out_.push_back('"');
          if (!image_titles_.empty()) {
            if (!image_titles_.back().empty()) {
              out_.append(" title=\"");
              escape_attribute(out_, image_titles_.back());
              out_.push_back('"');
            }
            image_titles_.pop_back();
          }
          out_.append(" />");
        }
        break;
      default: break;
    }
  }

  // Footnotes are numbered in the order their labels first appear, as reference or definition.
  long long footnote_number(std::string_view label) {
    // The candidate number is the count before insertion, and a label already present keeps its
    // number. Labels a, b, a get 1, 2, 1.
    const auto [entry, inserted] = footnote_numbers_.try_emplace(label, footnote_numbers_.size() + 1);
    return static_cast<long long>(entry->second);
  }

  std::string& out_;
  bool marker_pending_ = false;
  // Points at one of the two literal box texts chosen when the marker event arrives.
  std::string_view pending_marker_text_;
  std::size_t image_depth_ = 0;
  std::vector<std::string_view> image_titles_;
  std::vector<TableState> tables_;
  // Keys are views of event text, so the labels must stay alive as long as the writer.
  std::unordered_map<std::string_view, std::size_t> footnote_numbers_;
};

}  // namespace

// Each of these three escapers uses its own tarnwick table: content for text, attribute for
// attribute values, and destination for URLs.
void escape_content(std::string& out, std::string_view text) {
  tarnwick::append_html_escaped(out, text, tarnwick::html_content_escapes);
}

void escape_attribute(std::string& out, std::string_view text) {
  tarnwick::append_html_escaped(out, text, tarnwick::html_attribute_escapes);
}

void escape_destination(std::string& out, std::string_view url) {
  tarnwick::append_html_escaped(out, url, tarnwick::html_destination_escapes);
}

// Completes the pimpl type that `HtmlWriter` holds, so its state stays private to this file.
struct HtmlWriter::State : HtmlWriterState {
  using HtmlWriterState::HtmlWriterState;
};

HtmlWriter::HtmlWriter(std::string& out) : state_(std::make_unique<State>(out)) {}
// Defined here, where `State` is complete, so the `unique_ptr` can destroy it.
HtmlWriter::~HtmlWriter() = default;
void HtmlWriter::on_event(const Event& event) { state_->write(event); }

// One writer runs over the whole list, so table, image and footnote state carries across all of
// its events.
void render_events_to_html(std::string& out, const EventList& events) {
  HtmlWriter writer(out);
  for (const Event& event : events.events) writer.on_event(event);
}

}  // namespace glyphite::markdown
