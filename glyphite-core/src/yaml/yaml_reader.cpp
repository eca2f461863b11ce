// YAML reader: libyaml's event parser feeds a value tree built without recursion.
//
// The document's events are collected first; an alias is then expanded by replaying the
// events of its anchored node. Replayed nodes count against a fixed budget, so an alias bomb
// stops early instead of growing the tree, and an anchor costs nothing until it is used.
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tarnwick/json.hpp>
#include "glyphite/yaml.hpp"
#include "yaml/yaml_handles.hpp"
#include "yaml/yaml_scalar.hpp"

namespace glyphite::yaml {

// Compares the variant data, so nodes are equal only when they hold the same alternative and an
// equal value: an integer never equals a double of the same number.
bool operator==(const Node& a, const Node& b) { return a.data == b.data; }

namespace {

constexpr std::string_view kMultipleDocuments =
    "deserializing from YAML containing more than one document is not supported";

struct Mark {
  std::size_t line = 0;  // 0-based, as libyaml counts
  std::size_t column = 0;
};

std::string at(const Mark& mark) {
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// Stream and document events are not kept, so the list is the events of a single node in order.
enum class Kind : std::uint8_t { Scalar, Alias, SequenceStart, SequenceEnd, MappingStart, MappingEnd };

// Trivially copyable, so collecting millions of them stays cheap; scalar texts live in one
// shared buffer.
struct Event {
  Kind kind = Kind::Scalar;
  bool plain = false;  // a plain scalar without a tag: resolved by the schema
  Mark mark;
  std::size_t offset = 0;  // scalar: its value, then its tag, in Events::text; alias: the
  std::size_t end = 0;     // anchored node's first and last event
  // Byte lengths of the value and the tag in Events::text; scalars longer than UINT32_MAX are
  // refused while collecting.
  std::uint32_t size = 0;
  std::uint32_t tag_size = 0;
};

// The views returned by value and tag point into text, so they hold only while text is not
// appended to. TreeBuilder reads them after collection has ended.
struct Events {
  std::vector<Event> list;
  std::string text;

  std::string_view value(const Event& e) const { return std::string_view(text).substr(e.offset, e.size); }
  std::string_view tag(const Event& e) const { return std::string_view(text).substr(e.offset + e.size, e.tag_size); }
};

// A null libyaml string reads as empty, as it does for a scalar without a tag.
std::string text_of(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Line and column of a byte offset, for reader errors that only know the offset.
Mark mark_of_offset(std::string_view text, std::size_t offset) {
  Mark mark;
  offset = std::min(offset, text.size());
  // Columns count code points, because UTF-8 continuation bytes do not advance them: after "é" (C3
  // A9) the column is 1, not 2.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++mark.line;
      mark.column = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++mark.column;
    }
  }
  return mark;
}

std::string parser_error(const yaml_parser_t& parser, std::string_view text) {
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      return "out of memory";
    case YAML_READER_ERROR: {
      std::string message = parser.problem ? parser.problem : "cannot read the input";
      // A problem_value of -1 means there is no offending byte; otherwise its low byte is shown,
      // as in "#FF".
      if (parser.problem_value != -1) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X", static_cast<unsigned>(parser.problem_value) & 0xFFu);
        message += std::string(" (") + hex + ")";
      }
      return message + at(mark_of_offset(text, parser.problem_offset));
    }
    // Scanner and parser errors carry a mark of their own and, when present, the mark of the
    // construct being read.
    default: {
      std::string message = parser.problem ? parser.problem : "invalid YAML";
      message += at(Mark{parser.problem_mark.line, parser.problem_mark.column});
      if (parser.context) {
        message += ", ";
        message += parser.context;
        message += at(Mark{parser.context_mark.line, parser.context_mark.column});
      }
      return message;
    }
  }
}

// Phase one: the events of the single document, aliases resolved to their anchored ranges.
class EventCollector {
 public:
  explicit EventCollector(std::string_view text) : text_(text) {}

  std::expected<Events, std::string> run();

 private:
  // A collection whose end event has not come yet: the index of its start event and its anchor
  // name, which is empty when it has none.
  struct OpenCollection {
    std::size_t begin;
    std::string anchor;
  };
  // A name anchored again replaces the earlier range, so an alias takes the latest definition that
  // comes before it.
  void define_anchor(const std::string& name, std::size_t begin, std::size_t end) {
    anchors_[name] = {begin, end};
  }

  std::string_view text_;
  Events events_;
  std::vector<OpenCollection> open_;
  // Maps an anchor name to the first and last event index of its node, both inclusive.
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> anchors_;
  // Counts the collections with each anchor that are still open; an alias to one of them would be
  // part of its own content.
  std::unordered_map<std::string, std::size_t> open_anchors_;
};

std::expected<Events, std::string> EventCollector::run() {
  YamlParser parser;
  if (!parser.ok()) return std::unexpected("out of memory");
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text_.data()), text_.size());

  // Capacities are estimated from the input: one event per 8 bytes, and half its bytes for scalar
  // text.
  events_.list.reserve(text_.size() / 8);
  events_.text.reserve(text_.size() / 2);
  std::size_t documents = 0;
  for (;;) {
    // Each libyaml event is deleted at the end of its iteration, so everything that is kept is
    // first copied into events_.
    YamlEvent event;
    if (!event.parse(parser.get())) return std::unexpected(parser_error(*parser, text_));
    const yaml_event_t& e = *event;
    const Mark mark{e.start_mark.line, e.start_mark.column};
    switch (e.type) {
      case YAML_NO_EVENT:
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_END_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        // The only way out of a successful parse. An empty stream returns no events, which
        // TreeBuilder turns into a null node.
        return std::move(events_);
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > 1) return std::unexpected(std::string(kMultipleDocuments));
        break;
      case YAML_SCALAR_EVENT: {
        const std::string tag = text_of(e.data.scalar.tag);
        if (e.data.scalar.length > UINT32_MAX) return std::unexpected("scalar too long" + at(mark));
        Event ev;
        ev.mark = mark;
        ev.offset = events_.text.size();
        ev.size = static_cast<std::uint32_t>(e.data.scalar.length);
        ev.tag_size = static_cast<std::uint32_t>(tag.size());
        ev.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && tag.empty();
        // The value's bytes go first and the tag's right after, which is the layout Events::value
        // and Events::tag read.
        events_.text.append(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        events_.text += tag;
        events_.list.push_back(ev);
        if (e.data.scalar.anchor) {
          const std::size_t index = events_.list.size() - 1;
          define_anchor(text_of(e.data.scalar.anchor), index, index);
        }
        break;
      }
      case YAML_ALIAS_EVENT: {
        const std::string name = text_of(e.data.alias.anchor);
        // This is checked before the defined anchors, so an alias inside its own anchored
        // collection is an error rather than a reference to an earlier node of the same name.
        if (auto open = open_anchors_.find(name); open != open_anchors_.end() && open->second > 0) {
          return std::unexpected("recursive alias \"" + name + "\"" + at(mark));
        }
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return std::unexpected("unknown anchor \"" + name + "\"" + at(mark));
        Event ev;
        ev.kind = Kind::Alias;
        ev.mark = mark;
        // An alias keeps only the range. Its events are replayed, not copied, when the tree is
        // built.
        ev.offset = it->second.first;
        ev.end = it->second.second;
        events_.list.push_back(ev);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Nesting is limited here and again while building, where replayed aliases can nest deeper
        // than the text does.
        if (open_.size() >= kMaxDepth) return std::unexpected("recursion limit exceeded" + at(mark));
        const bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        Event ev;
        ev.kind = sequence ? Kind::SequenceStart : Kind::MappingStart;
        ev.mark = mark;
        events_.list.push_back(ev);
        const yaml_char_t* anchor = sequence ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
        open_.push_back({events_.list.size() - 1, text_of(anchor)});
        if (anchor) ++open_anchors_[open_.back().anchor];
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Event ev;
        ev.kind = e.type == YAML_SEQUENCE_END_EVENT ? Kind::SequenceEnd : Kind::MappingEnd;
        ev.mark = mark;
        events_.list.push_back(ev);
        // After a successful parse, libyaml reports an end only after its start, so open_ is not
        // empty here.
        OpenCollection done = std::move(open_.back());
        open_.pop_back();
        if (!done.anchor.empty()) {
          --open_anchors_[done.anchor];
          // The anchor becomes usable only now, when the last event of its collection is known.
          define_anchor(done.anchor, done.begin, events_.list.size() - 1);
        }
        break;
      }
    }
  }
}

// Canonical text of a key, for finding a key given twice.
void append_canonical(std::string& out, const Node& node) {
  // Each kind gets its own prefix, so 1, "1", true and 1.0 give different texts. The recursion
  // depth is bounded by the nesting limit that the builder enforces.
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += '~';
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "b1" : "b0";
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          // Signed and unsigned integers share one prefix, so the same number is the same key
          // either way.
          out += 'i';
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          out += 'f';
          tarnwick::json::append_json_double(out, v);
          // The suffix keeps NaN, +inf and -inf apart, whatever append_json_double writes for
          // them.
          if (!std::isfinite(v)) out += std::isnan(v) ? "nan" : (v > 0 ? "+inf" : "-inf");
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += 's';
          tarnwick::json::append_json_string(out, v);
        } else if constexpr (std::is_same_v<T, Sequence>) {
          out += '[';
          for (const Node& item : v) {
            append_canonical(out, item);
            out += ',';
          }
          out += ']';
        } else {
          out += '{';
          // Entries stay in their order, so two mappings with the same entries in a different
          // order are different keys.
          for (const Entry& entry : v) {
            append_canonical(out, entry.key);
            out += ':';
            append_canonical(out, entry.value);
            out += ',';
          }
          out += '}';
        }
      },
      node.data);
}

std::string duplicate_message(const Node& key) {
  if (key.is_null()) return "duplicate entry with null key";
  if (const auto* s = std::get_if<std::string>(&key.data)) {
    std::string out = "duplicate entry with key ";
    tarnwick::json::append_json_string(out, *s);
    return out;
  }
  // Collection keys get no text in the message; other scalars use scalar_text.
  if (key.is_sequence() || key.is_mapping()) return "duplicate entry in mapping";
  return "duplicate entry with key " + scalar_text(key);
}

// The keys seen in one mapping. Most mappings are small, where a scan of a short list beats
// hashing and allocating nodes; large ones switch to a hash set.
class KeySet {
 public:
  // False when the key was there already.
  bool insert(std::string&& key) {
    // While hashed_ is empty, the keys are in list_. The seventeenth distinct key moves them all
    // into hashed_, which is then used from that point on.
    if (hashed_.empty()) {
      for (const std::string& k : list_) {
        if (k == key) return false;
      }
      list_.push_back(std::move(key));
      if (list_.size() > kListLimit) {
        hashed_.reserve(2 * list_.size());
        for (std::string& k : list_) hashed_.insert(std::move(k));
        list_.clear();
      }
      return true;
    }
    return hashed_.insert(std::move(key)).second;
  }

 private:
  static constexpr std::size_t kListLimit = 16;
  std::vector<std::string> list_;
  std::unordered_set<std::string> hashed_;
};

// Phase two: the value tree.
class TreeBuilder {
 public:
  explicit TreeBuilder(const Events& events) : events_(events) {}

  std::expected<Node, std::string> run();

 private:
  // A collection being built: its node, where it started (for errors) and, in a mapping, the key
  // still waiting for its value and the keys seen so far.
  struct Frame {
    Node node;
    Mark start;
    bool mapping = false;
    bool have_key = false;
    Node key;
    KeySet keys;
  };
  // A range of events being read. The first range covers the whole document, and each alias pushes
  // one over its anchored range.
  struct Cursor {
    std::size_t next;
    std::size_t end;  // one past the last event
  };

  std::expected<void, std::string> attach(Node&& node, const Mark& mark);

  const Events& events_;
  std::vector<Frame> stack_;
  std::optional<Node> result_;
};

std::expected<void, std::string> TreeBuilder::attach(Node&& node, const Mark& mark) {
  // Outside any collection, the node is the document's root.
  if (stack_.empty()) {
    result_ = std::move(node);
    return {};
  }
  Frame& top = stack_.back();
  if (!top.mapping) {
    std::get<Sequence>(top.node.data).push_back(std::move(node));
    return {};
  }
  // Mapping events alternate between key and value. A key is checked for duplicates when it
  // arrives, at its own mark.
  if (!top.have_key) {
    std::string canonical;
    append_canonical(canonical, node);
    if (!top.keys.insert(std::move(canonical))) return std::unexpected(duplicate_message(node) + at(mark));
    top.key = std::move(node);
    top.have_key = true;
    return {};
  }
  std::get<Mapping>(top.node.data).push_back(Entry{std::move(top.key), std::move(node)});
  top.key = Node{};
  top.have_key = false;
  return {};
}

std::expected<Node, std::string> TreeBuilder::run() {
  std::vector<Cursor> cursors{{0, events_.list.size()}};
  std::size_t copied_nodes = 0;
  std::size_t copied_bytes = 0;
  Mark alias_mark;  // where the outermost alias being expanded stands

  while (!cursors.empty()) {
    Cursor& cursor = cursors.back();
    // When an alias range is finished, reading drops back to the range that held the alias.
    if (cursor.next == cursor.end) {
      cursors.pop_back();
      continue;
    }
    const Event& ev = events_.list[cursor.next++];
    const bool replaying = cursors.size() > 1;
    // Errors inside an expanded alias point at the alias in the text.
    const Mark& mark = replaying ? alias_mark : ev.mark;

    if (ev.kind == Kind::Alias) {
      // Only the outermost alias sets the mark, so errors inside nested replays point at the alias
      // that stands in the document's own events.
      if (!replaying) alias_mark = ev.mark;
      // end is the last event, inclusive, hence the + 1.
      cursors.push_back({ev.offset, ev.end + 1});
      continue;
    }
    // Only copies count, never the anchored node itself. End events are free, and only scalars add
    // bytes. Doubling aliases such as b: [*a, *a], c: [*b, *b] multiply the copies at each level
    // and stop at the limit instead of building the whole tree.
    if (replaying && ev.kind != Kind::SequenceEnd && ev.kind != Kind::MappingEnd) {
      copied_bytes += ev.size;
      if (++copied_nodes > kMaxAliasNodes || copied_bytes > kMaxAliasBytes) {
        return std::unexpected("aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes or " +
                               std::to_string(kMaxAliasBytes >> 20) + " MiB of text" + at(mark));
      }
    }
    switch (ev.kind) {
      case Kind::Scalar: {
        auto node = resolve_scalar(events_.value(ev), events_.tag(ev), ev.plain);
        if (!node) return std::unexpected(node.error() + at(mark));
        if (auto r = attach(std::move(*node), mark); !r) return std::unexpected(r.error());
        break;
      }
      case Kind::SequenceStart:
      case Kind::MappingStart: {
        // Checked against the real depth of the tree, which replayed aliases add to.
        if (stack_.size() >= kMaxDepth) return std::unexpected("recursion limit exceeded" + at(mark));
        Frame frame;
        frame.mapping = ev.kind == Kind::MappingStart;
        // While replaying, this is the alias's mark, so a later error about this collection points
        // at the alias.
        frame.start = mark;
        if (frame.mapping) {
          frame.node.data = Mapping{};
        } else {
          frame.node.data = Sequence{};
        }
        stack_.push_back(std::move(frame));
        break;
      }
      case Kind::SequenceEnd:
      case Kind::MappingEnd: {
        Node done = std::move(stack_.back().node);
        const Mark start = stack_.back().start;
        stack_.pop_back();
        // A finished collection is attached like a scalar, with its start mark, so a duplicate
        // collection key is reported where that key began.
        if (auto r = attach(std::move(done), start); !r) return std::unexpected(r.error());
        break;
      }
      // Alias events are handled before the switch and never reach here.
      case Kind::Alias:
        break;
    }
  }
  // No events, as for an empty stream, give a null node.
  return result_ ? std::move(*result_) : Node{};
}

}  // namespace

std::expected<Node, std::string> parse_yaml_value(std::string_view text) {
  // The events own the scalar text that the builder reads, so they stay alive until run returns.
  auto events = EventCollector(text).run();
  if (!events) return std::unexpected(events.error());
  return TreeBuilder(*events).run();
}

}  // namespace glyphite::yaml
