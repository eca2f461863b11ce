#include "markdown_parser.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unordered_set>

#include <tarnwick/utf8.hpp>

// Node types the extensions library registers at start-up; it exports them but declares them
// only in private headers.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace glyphite::markdown {
namespace {

// What may stand before a footnote definition on its line: indentation, block quote and
// list markers.
constexpr std::string_view footnote_line_prefix = " \t>-+*0123456789.)";

struct Extensions {
  cmark_syntax_extension* table;
  cmark_syntax_extension* strikethrough;
  cmark_syntax_extension* tasklist;
};

const Extensions& extensions() {
  static const Extensions found = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return Extensions{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                      cmark_find_syntax_extension("tasklist")};
  }();
  return found;
}

// cmark-gfm adds the extensions' special characters to a process-wide table while it parses
// inlines and removes them afterwards, so two parses at once could lose each other's
// strikethrough or table cells.
std::mutex& parse_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view literal_of(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? std::string_view(literal) : std::string_view();
}

std::string_view view_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool holds_any_block(cmark_node_type type) {
  return type == CMARK_NODE_DOCUMENT || type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_ITEM ||
         type == CMARK_NODE_FOOTNOTE_DEFINITION;
}

// Inside a tight list, paragraphs of its items are written without <p>.
bool in_tight_item(cmark_node* paragraph) {
  cmark_node* parent = cmark_node_parent(paragraph);
  if (!parent || cmark_node_get_type(parent) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(parent);
  return list && cmark_node_get_type(list) == CMARK_NODE_LIST && cmark_node_get_list_tight(list);
}

// A parse with exactly the options and extensions of a rendering.
CmarkNode parse_document(std::string_view text) {
  const Extensions& ext = extensions();
  std::lock_guard lock(parse_mutex());
  const CmarkParser parser(cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, NodeArena::allocator()));
  for (cmark_syntax_extension* extension : {ext.table, ext.strikethrough, ext.tasklist}) {
    if (extension) cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return CmarkNode(cmark_parser_finish(parser.get()));
}

// The number of the line that starts after the text, counted as cmark counts: a line ends
// at LF, CR or CR LF.
int line_count(std::string_view text) {
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

// "[^label]\n\n" for each label written as "[^label]:" where a definition can start: after
// nothing but indentation and container markers on its line. A label holds no blank and no
// "]"; text that only looks like a definition costs one unused reference. Each byte is
// looked at a bounded number of times, whatever the text.
std::string references_to_possible_definitions(std::string_view source) {
  constexpr std::string_view line_prefix = footnote_line_prefix;
  std::string references;
  std::unordered_set<std::string_view> seen;
  for (std::size_t at = source.find("[^"); at != std::string_view::npos; at = source.find("[^", at + 2)) {
    std::size_t before = at;
    while (before > 0 && line_prefix.find(source[before - 1]) != std::string_view::npos) --before;
    if (before > 0 && source[before - 1] != '\n' && source[before - 1] != '\r') continue;
    std::size_t end = at + 2;
    while (end < source.size() && source[end] != ']' && source[end] != ' ' && source[end] != '\t' &&
           source[end] != '\n' && source[end] != '\r') {
      ++end;
    }
    if (end == at + 2 || end + 1 >= source.size() || source[end] != ']' || source[end + 1] != ':') continue;
    const std::string_view label = source.substr(at + 2, end - at - 2);
    if (seen.insert(label).second) references.append("[^").append(label).append("]\n\n");
  }
  return references;
}

// Removes the top-level blocks that start on an added line. False when a block of the
// document itself reaches into the added lines.
bool remove_added_paragraphs(cmark_node* root, int first_added_line) {
  bool intact = true;
  for (cmark_node* node = cmark_node_first_child(root); node;) {
    cmark_node* next = cmark_node_next(node);
    if (cmark_node_get_start_line(node) >= first_added_line) {
      if (cmark_node_get_type(node) != CMARK_NODE_FOOTNOTE_DEFINITION) {
        cmark_node_unlink(node);
        const CmarkNode removed(node);
      }
    } else if (cmark_node_get_end_line(node) >= first_added_line) {
      intact = false;
    }
    node = next;
  }
  return intact;
}

}  // namespace

ParsedDocument::ParsedDocument(std::string_view markdown) {
  const ArenaScope scope(arena_);
  source_ = tarnwick::utf8_repaired(markdown, repaired_, tarnwick::Utf8Nul::replace);
  // cmark skips a leading byte-order mark itself; skipping it here keeps source positions
  // relative to source_.
  if (source_.starts_with("\xEF\xBB\xBF")) source_.remove_prefix(3);

  // cmark-gfm drops a footnote definition that nothing refers to. One reference to every
  // label that may be defined, each in a paragraph of its own after the document, keeps them
  // all; those paragraphs are removed again after parsing.
  const std::string references = references_to_possible_definitions(source_);
  if (references.empty()) {
    root_ = parse_document(source_);
  } else {
    std::string extended;
    extended.reserve(source_.size() + 2 + references.size());
    extended.append(source_).append("\n\n");
    const int first_added_line = line_count(extended);
    extended.append(references);
    root_ = parse_document(extended);
    if (!remove_added_paragraphs(root_.get(), first_added_line)) {
      // The document ended inside a block that took the added lines in (an unclosed fence,
      // for one); parse it as it is.
      root_ = parse_document(source_);
    }
  }
  place_footnote_definitions();
}

ParsedDocument::~ParsedDocument() {
  // The tree's blocks belong to the arena, so it is freed while the arena is current.
  const ArenaScope scope(arena_);
  root_.reset();
}

std::size_t ParsedDocument::offset_of(int line, int column) const {
  if (line_starts_.empty()) {
    // cmark ends a line at LF, CR or CR LF.
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < source_.size(); ++i) {
      if (source_[i] == '\n' || (source_[i] == '\r' && (i + 1 == source_.size() || source_[i + 1] != '\n'))) {
        line_starts_.push_back(i + 1);
      }
    }
  }
  if (line < 1 || column < 1 || static_cast<std::size_t>(line) > line_starts_.size()) return std::string_view::npos;
  const std::size_t offset = line_starts_[static_cast<std::size_t>(line) - 1] + static_cast<std::size_t>(column) - 1;
  return offset <= source_.size() ? offset : std::string_view::npos;
}

// The parser keeps a definition's label only internally. On the definition's first line,
// after indentation and container markers, stands "[^label]:"; a label holds no blank and
// no "]".
std::string_view ParsedDocument::footnote_label_from_source(cmark_node* definition) const {
  const std::size_t line_start = offset_of(cmark_node_get_start_line(definition), 1);
  if (line_start == std::string_view::npos) return {};
  std::size_t at = line_start;
  while (at < source_.size() && footnote_line_prefix.find(source_[at]) != std::string_view::npos) ++at;
  if (source_.substr(at, 2) != "[^") return {};
  std::size_t end = at + 2;
  while (end < source_.size() && source_[end] != ']' && source_[end] != ' ' && source_[end] != '\t' &&
         source_[end] != '\n' && source_[end] != '\r') {
    ++end;
  }
  if (end == at + 2 || source_.substr(end, 2) != "]:") return {};
  return source_.substr(at + 2, end - at - 2);
}

namespace {

// The deepest container among `block` and its last descendants whose lines reach `line`:
// where a definition written on that line stood, if it stood inside an earlier block.
cmark_node* container_reaching(cmark_node* block, int line) {
  cmark_node* container = nullptr;
  while (block && cmark_node_get_end_line(block) >= line) {
    const cmark_node_type type = cmark_node_get_type(block);
    if (holds_any_block(type)) {
      container = block;
    } else if (type != CMARK_NODE_LIST) {
      break;
    }
    block = cmark_node_last_child(block);
  }
  return container;
}

// Puts a detached definition back into the tree, which then owns it; one that fits nowhere is
// freed.
void place(CmarkNode definition, cmark_node* container, cmark_node* before, cmark_node* root) {
  const bool placed = container ? cmark_node_append_child(container, definition.get()) != 0
                                : before && cmark_node_insert_before(before, definition.get()) != 0;
  if (placed || cmark_node_append_child(root, definition.get())) (void)definition.release();
}

}  // namespace

// cmark-gfm moves every referenced footnote definition to the end of the document in the
// order of first reference. Put each back where it was written: into the container whose
// lines reach it, or before the first block that starts on a later line.
void ParsedDocument::place_footnote_definitions() {
  cmark_node* const root = root_.get();
  std::vector<cmark_node*> found;
  for (cmark_node* node = cmark_node_last_child(root);
       node && cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION; node = cmark_node_previous(node)) {
    found.push_back(node);
  }
  if (found.empty()) return;
  std::reverse(found.begin(), found.end());

  // Each definition is held by its own handle while it is out of the tree.
  std::vector<CmarkNode> definitions;
  definitions.reserve(found.size());
  labels_by_number_.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::string label(footnote_label_from_source(found[i]));
    if (label.empty()) label = std::to_string(i + 1);
    labels_by_number_.push_back(std::move(label));
    definition_labels_.emplace(found[i], labels_by_number_.back());
    cmark_node_unlink(found[i]);
    definitions.emplace_back(found[i]);
  }
  std::stable_sort(definitions.begin(), definitions.end(), [](const CmarkNode& a, const CmarkNode& b) {
    return cmark_node_get_start_line(a.get()) < cmark_node_get_start_line(b.get());
  });

  std::size_t next = 0;
  const CmarkIter iter(cmark_iter_new(root));
  cmark_event_type event;
  while (next < definitions.size() && (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event != CMARK_EVENT_ENTER || node == root) continue;
    const bool free_container = holds_any_block(cmark_node_get_type(cmark_node_parent(node)));
    if (!free_container && cmark_node_get_type(node) != CMARK_NODE_ITEM) continue;
    const int line = cmark_node_get_start_line(node);
    while (next < definitions.size() && cmark_node_get_start_line(definitions[next].get()) < line) {
      CmarkNode& definition = definitions[next++];
      cmark_node* container = container_reaching(cmark_node_previous(node), cmark_node_get_start_line(definition.get()));
      place(std::move(definition), container, free_container ? node : nullptr, root);
    }
  }
  for (; next < definitions.size(); ++next) {
    const int line = cmark_node_get_start_line(definitions[next].get());
    place(std::move(definitions[next]), container_reaching(cmark_node_last_child(root), line), nullptr, root);
  }
}

std::string_view ParsedDocument::footnote_label(cmark_node* reference) const {
  // The parser replaces a reference's text with the number of its definition.
  const std::string_view number_text = literal_of(reference);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  if (error == std::errc() && number >= 1 && number <= labels_by_number_.size()) return labels_by_number_[number - 1];
  return number_text;
}

// The link node's own column is unreliable for autolinks in this cmark-gfm; its text's is
// right, and an email autolink's text follows "<" directly in the source.
bool ParsedDocument::is_email_autolink(cmark_node* link, std::string_view address) const {
  cmark_node* text = cmark_node_first_child(link);
  if (!text || cmark_node_next(text) || cmark_node_get_type(text) != CMARK_NODE_TEXT || literal_of(text) != address) {
    return false;
  }
  const std::size_t offset = offset_of(cmark_node_get_start_line(text), cmark_node_get_start_column(text));
  return offset != std::string_view::npos && offset > 0 && source_[offset - 1] == '<' &&
         source_.substr(offset, address.size()) == address;
}

void ParsedDocument::walk(EventSink& sink) const {
  // Reading a node's text may allocate its C string form.
  const ArenaScope scope(arena_);
  const CmarkIter iter(cmark_iter_new(root_.get()));
  cmark_event_type event_type;
  while ((event_type = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    const bool entering = event_type == CMARK_EVENT_ENTER;
    Event event{.kind = entering ? EventKind::start : EventKind::end};
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        continue;
      case CMARK_NODE_BLOCK_QUOTE:
        event.tag = Tag::block_quote;
        break;
      case CMARK_NODE_LIST:
        event.tag = Tag::list;
        event.flag = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        event.number = cmark_node_get_list_start(node);
        break;
      case CMARK_NODE_ITEM:
        event.tag = Tag::item;
        if (entering && cmark_node_get_syntax_extension(node) == extensions().tasklist) {
          sink.on_event(event);
          sink.on_event({.kind = EventKind::task_list_marker,
                         .flag = cmark_gfm_extensions_get_tasklist_item_checked(node)});
          continue;
        }
        break;
      case CMARK_NODE_PARAGRAPH:
        event.tag = Tag::paragraph;
        event.flag = in_tight_item(node);
        break;
      case CMARK_NODE_HEADING:
        event.tag = Tag::heading;
        event.level = static_cast<std::uint8_t>(cmark_node_get_heading_level(node));
        break;
      case CMARK_NODE_FOOTNOTE_DEFINITION: {
        event.tag = Tag::footnote_definition;
        const auto found = definition_labels_.find(node);
        if (found != definition_labels_.end()) event.text = found->second;
        break;
      }
      case CMARK_NODE_CODE_BLOCK: {
        // A leaf in the tree; as events, its content is one text between start and end.
        Event start{.kind = EventKind::start, .tag = Tag::code_block};
        int fence_length = 0;
        int fence_offset = 0;
        char fence_character = 0;
        start.flag = cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_character) != 0;
        if (start.flag) start.text = view_of(cmark_node_get_fence_info(node));
        sink.on_event(start);
        const std::string_view code = literal_of(node);
        if (!code.empty()) sink.on_event({.kind = EventKind::text, .text = code});
        sink.on_event({.kind = EventKind::end, .tag = Tag::code_block, .flag = start.flag});
        continue;
      }
      case CMARK_NODE_HTML_BLOCK:
        sink.on_event({.kind = EventKind::start, .tag = Tag::html_block});
        sink.on_event({.kind = EventKind::html, .text = literal_of(node)});
        sink.on_event({.kind = EventKind::end, .tag = Tag::html_block});
        continue;
      case CMARK_NODE_THEMATIC_BREAK:
        sink.on_event({.kind = EventKind::rule});
        continue;
      case CMARK_NODE_TEXT:
        sink.on_event({.kind = EventKind::text, .text = literal_of(node)});
        continue;
      case CMARK_NODE_SOFTBREAK:
        sink.on_event({.kind = EventKind::soft_break});
        continue;
      case CMARK_NODE_LINEBREAK:
        sink.on_event({.kind = EventKind::hard_break});
        continue;
      case CMARK_NODE_CODE:
        sink.on_event({.kind = EventKind::code, .text = literal_of(node)});
        continue;
      case CMARK_NODE_HTML_INLINE:
        sink.on_event({.kind = EventKind::inline_html, .text = literal_of(node)});
        continue;
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        if (entering) sink.on_event({.kind = EventKind::footnote_reference, .text = footnote_label(node)});
        continue;
      case CMARK_NODE_EMPH:
        event.tag = Tag::emphasis;
        break;
      case CMARK_NODE_STRONG:
        event.tag = Tag::strong;
        break;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        event.tag = type == CMARK_NODE_LINK ? Tag::link : Tag::image;
        if (!entering) break;
        event.text = view_of(cmark_node_get_url(node));
        event.title = view_of(cmark_node_get_title(node));
        // cmark-gfm gives an email autolink the destination "mailto:" + address; as an event
        // it carries the bare address.
        if (type == CMARK_NODE_LINK && event.text.starts_with("mailto:") && is_email_autolink(node, event.text.substr(7))) {
          event.link_type = LinkType::email;
          event.text.remove_prefix(7);
        }
        break;
      }
      default:
        if (type == CMARK_NODE_STRIKETHROUGH) {
          event.tag = Tag::strikethrough;
        } else if (type == CMARK_NODE_TABLE) {
          event.tag = Tag::table;
          const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
          if (alignments) {
            event.text = std::string_view(reinterpret_cast<const char*>(alignments),
                                          cmark_gfm_extensions_get_table_columns(node));
          }
        } else if (type == CMARK_NODE_TABLE_ROW) {
          event.tag = Tag::table_row;
          event.flag = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
        } else if (type == CMARK_NODE_TABLE_CELL) {
          event.tag = Tag::table_cell;
        } else {
          continue;  // custom nodes come only from programs that build trees, never from parsing
        }
        break;
    }
    sink.on_event(event);
  }
}

}  // namespace glyphite::markdown
