// One YAML document to a value tree and back to block-style text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glyphite::yaml {

struct Node;
struct Entry;
using Sequence = std::vector<Node>;
using Mapping = std::vector<Entry>;  // entries in source order

// Plain scalars are resolved by the YAML 1.2 core schema (null, true/false, integers,
// floats); quoted and block scalars are strings. Integers that only fit unsigned 64 bits are
// kept as std::uint64_t; larger ones become doubles.
struct Node {
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Sequence, Mapping>;
  Data data;

  bool is_null() const { return std::holds_alternative<std::monostate>(data); }
  bool is_string() const { return std::holds_alternative<std::string>(data); }
  bool is_sequence() const { return std::holds_alternative<Sequence>(data); }
  bool is_mapping() const { return std::holds_alternative<Mapping>(data); }
  friend bool operator==(const Node&, const Node&);
};

struct Entry {
  Node key;
  Node value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Limits of the reader. Nesting deeper than kMaxDepth collections is refused; aliases are
// expanded into copies, at most kMaxAliasNodes nodes and kMaxAliasBytes bytes of scalar text
// per document, so a small text cannot expand into a huge tree.
inline constexpr std::size_t kMaxDepth = 127;
inline constexpr std::size_t kMaxAliasNodes = 100'000;
inline constexpr std::size_t kMaxAliasBytes = 16u << 20;

// One document; an empty stream is null. Errors carry "at line L column C" where the
// reader knows the place. A key given twice in one mapping is an error starting
// "duplicate entry"; a stream of several documents is refused.
std::expected<Node, std::string> parse_yaml_value(std::string_view text);

// One block-style document, ending in a newline. Strings that would read back as another
// type are quoted; multi-line strings use literal block style where YAML allows it.
std::expected<std::string, std::string> write_yaml_text(const Node& value);

}  // namespace glyphite::yaml
