// reformat_json_pretty: the pretty form of a JSON text without building an nlohmann value.
//
// The text is read by the same tokenizer into a flat array of 16-byte nodes whose strings
// point into the input where they hold no escapes; each object's members are sorted when it
// closes. That is several times faster and smaller than a tree of maps, which matters for
// the multi-megabyte files the viewer shows and the editor formats.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <tarnwick/json.hpp>
#include "json_escape.hpp"
#include "json_tokenizer.hpp"

namespace tarnwick::json {
namespace {

struct Node {
  enum class Type : std::uint8_t { Null, False, True, Unsigned, Signed, Double, SourceText, DecodedText, Array, Object };
  Type type = Type::Null;
  std::uint32_t size = 0;  // text length, or the number of child nodes (objects: keys and values)
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
    std::uint64_t offset;  // text: into the input or the decoded buffer; container: first child
  };
  Node() : u(0) {}
};
static_assert(sizeof(Node) == 16);

struct Member {
  Node key;
  Node value;
};

class ArenaSink {
 public:
  explicit ArenaSink(std::string_view text) : text_(text) {
    // About one node per eight bytes of typical JSON; growing a large array later would copy
    // it and touch fresh pages twice.
    nodes_.reserve(text.size() / 8);
  }

  void open_array() { open_.push_back({pending_.size(), false}); }
  void open_object() { open_.push_back({pending_.size(), true}); }
  void key(std::string_view text, bool in_source) { pending_.push_back(text_node(text, in_source)); }
  void string(std::string_view text, bool in_source) { pending_.push_back(text_node(text, in_source)); }
  void number(const detail::Number& n) {
    Node node;
    switch (n.kind) {
      case detail::Number::Kind::Unsigned: node.type = Node::Type::Unsigned; node.u = n.u; break;
      case detail::Number::Kind::Signed: node.type = Node::Type::Signed; node.i = n.i; break;
      case detail::Number::Kind::Double: node.type = Node::Type::Double; node.d = n.d; break;
    }
    pending_.push_back(node);
  }
  void boolean(bool b) {
    Node node;
    node.type = b ? Node::Type::True : Node::Type::False;
    pending_.push_back(node);
  }
  void null() { pending_.push_back(Node()); }
  void close();

  // False when a string or container was too large for a node; the caller then takes the
  // general path.
  bool fits() const { return fits_; }
  const Node& root() const { return pending_.front(); }
  const std::vector<Node>& nodes() const { return nodes_; }
  std::string_view text(const Node& n) const {
    const std::string_view base = n.type == Node::Type::SourceText ? text_ : std::string_view(decoded_);
    return base.substr(n.offset, n.size);
  }

 private:
  struct Open {
    std::size_t start;  // first pending node of this container
    bool object;
  };

  Node text_node(std::string_view text, bool in_source) {
    Node node;
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) fits_ = false;
    node.size = static_cast<std::uint32_t>(text.size());
    if (in_source) {
      node.type = Node::Type::SourceText;
      node.offset = static_cast<std::uint64_t>(text.data() - text_.data());
    } else {
      node.type = Node::Type::DecodedText;
      node.offset = decoded_.size();
      decoded_.append(text);
    }
    return node;
  }

  void sort_members(std::size_t start);

  std::string_view text_;
  std::string decoded_;
  std::vector<Node> nodes_;    // children of closed containers, each container's contiguous
  std::vector<Node> pending_;  // values of the open containers, innermost last
  std::vector<Open> open_;
  std::vector<Member> members_;  // scratch for sorting
  bool fits_ = true;
};

// Orders an object's members by key bytes; of equal keys the later one stays.
void ArenaSink::sort_members(std::size_t start) {
  const std::size_t count = (pending_.size() - start) / 2;
  auto key_at = [&](std::size_t m) { return text(pending_[start + 2 * m]); };
  bool ordered = true;
  for (std::size_t m = 1; m < count && ordered; ++m) ordered = key_at(m - 1) < key_at(m);
  if (ordered) return;  // already sorted without repeats, as our own output is

  members_.clear();
  for (std::size_t m = 0; m < count; ++m) members_.push_back({pending_[start + 2 * m], pending_[start + 2 * m + 1]});
  auto less = [this](const Member& a, const Member& b) { return text(a.key) < text(b.key); };
  if (members_.size() <= 16) {
    // Typical records are small; insertion sort is stable and needs no temporary buffer.
    for (std::size_t m = 1; m < members_.size(); ++m) {
      const Member moving = members_[m];
      std::size_t at = m;
      for (; at > 0 && less(moving, members_[at - 1]); --at) members_[at] = members_[at - 1];
      members_[at] = moving;
    }
  } else {
    std::stable_sort(members_.begin(), members_.end(), less);
  }
  pending_.resize(start);
  for (std::size_t m = 0; m < members_.size(); ++m) {
    if (m + 1 < members_.size() && text(members_[m].key) == text(members_[m + 1].key)) continue;
    pending_.push_back(members_[m].key);
    pending_.push_back(members_[m].value);
  }
}

void ArenaSink::close() {
  const Open open = open_.back();
  open_.pop_back();
  if (open.object) sort_members(open.start);
  Node container;
  container.type = open.object ? Node::Type::Object : Node::Type::Array;
  const std::size_t count = pending_.size() - open.start;
  if (count > std::numeric_limits<std::uint32_t>::max()) fits_ = false;
  container.size = static_cast<std::uint32_t>(count);
  container.offset = nodes_.size();
  nodes_.insert(nodes_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(open.start), pending_.end());
  pending_.resize(open.start);
  pending_.push_back(container);
}

void write_scalar(std::string& out, const ArenaSink& sink, const Node& node) {
  switch (node.type) {
    case Node::Type::Null: out += "null"; break;
    case Node::Type::False: out += "false"; break;
    case Node::Type::True: out += "true"; break;
    case Node::Type::Unsigned: detail::append_integer(out, node.u); break;
    case Node::Type::Signed: detail::append_integer(out, node.i); break;
    case Node::Type::Double: append_json_double(out, node.d); break;
    case Node::Type::SourceText:
    case Node::Type::DecodedText: detail::append_string(out, sink.text(node), detail::Mode::Lossy); break;
    case Node::Type::Array: out += "[]"; break;
    case Node::Type::Object: out += "{}"; break;
  }
}

void new_line(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

std::string write_pretty(const ArenaSink& sink, std::size_t size_hint) {
  struct Frame {
    const Node* container;
    std::size_t next = 0;
  };
  std::string out;
  out.reserve(size_hint);
  const std::vector<Node>& nodes = sink.nodes();
  std::vector<Frame> stack;

  auto open_or_write = [&](const Node& node) {
    const bool container = node.type == Node::Type::Array || node.type == Node::Type::Object;
    if (!container || node.size == 0) {
      write_scalar(out, sink, node);
      return;
    }
    out += node.type == Node::Type::Array ? '[' : '{';
    stack.push_back({&node});
  };

  open_or_write(sink.root());
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node& container = *top.container;
    const std::size_t depth = stack.size();
    const bool object = container.type == Node::Type::Object;
    if (top.next == container.size) {
      stack.pop_back();
      new_line(out, depth - 1);
      out += object ? '}' : ']';
      continue;
    }
    if (top.next != 0) out += ',';
    new_line(out, depth);
    const Node* child = &nodes[container.offset + top.next];
    if (object) {
      detail::append_string(out, sink.text(*child), detail::Mode::Lossy);
      out += ": ";
      ++child;
      top.next += 2;
    } else {
      top.next += 1;
    }
    open_or_write(*child);  // may grow the stack: `top` is not used after this
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> reformat_json_pretty(std::string_view text) {
  ArenaSink sink(text);
  if (auto r = detail::Tokenizer<ArenaSink>(text, sink).run(); !r) return std::unexpected(r.error());
  if (!sink.fits()) {
    auto value = parse_json_value(text);
    if (!value) return std::unexpected(value.error());
    return write_json_pretty(*value);
  }
  return write_pretty(sink, text.size() + text.size() / 2);
}

}  // namespace tarnwick::json
