/*
 * Gives YAML scalars a typed value on the way in and a text form on the way out. resolve_scalar
 * turns source text and its tag into a Node, using resolve_plain for untagged plain scalars and
 * for the bool, int and float tags. scalar_text turns a node back into text. plain_keeps_string
 * tells a writer whether a string may stay unquoted, and it relies on the same resolve_plain, so a
 * string the reader would give another type is never written plain.
 */
#include "yaml/yaml_scalar.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <tarnwick/json.hpp>

namespace glyphite::yaml {
namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty input gives false, so an empty digit run, or an exponent sign with nothing after it, never
// passes.
bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // At least one digit must come before or after the point: "." and "-" fail, while "1." and ".5"
  // pass.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!all_of(s.substr(i), is_digit)) return false;
    i = s.size();
  }
  return i == s.size();
}

template <typename T>
std::optional<T> parse_unsigned(std::string_view digits, int base) {
  T v;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // Fails on overflow as well as on any leftover character, so a value out of the type's range
  // gives nullopt.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Null, bool, integer or float by the core schema; nullopt for a string.
std::optional<Node> resolve_plain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Node{};
  if (s == "true" || s == "True" || s == "TRUE") return Node{true};
  if (s == "false" || s == "False" || s == "FALSE") return Node{false};

  std::string_view body = s;
  bool negative = false;
  // s is not empty here, because the empty string already returned null. The sign is stripped
  // because from_chars takes no leading plus, and no minus for unsigned types.
  if (body[0] == '-' || body[0] == '+') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (all_of(body, is_digit)) {
    if (negative) {
      if (auto magnitude = parse_unsigned<std::uint64_t>(body, 10)) {
        // The magnitude may be one past INT64_MAX. For "-9223372036854775808" the unsigned
        // subtraction wraps to 2^63, which converts to the int64 minimum.
        if (*magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
          return Node{static_cast<std::int64_t>(0 - *magnitude)};
        }
      }
    } else if (auto v = parse_unsigned<std::uint64_t>(body, 10)) {
      if (*v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Node{static_cast<std::int64_t>(*v)};
      }
      return Node{*v};
    }
    // Too large for 64 bits: keep the magnitude as a double, as the JSON reader does.
  }
  // This tests s rather than body, so a signed form such as "-0x10" is never read as hex or octal,
  // and only a lowercase o or x prefix counts.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    const bool octal = s[1] == 'o';
    std::string_view digits = s.substr(2);
    if (all_of(digits, octal ? is_octal : is_hex)) {
      if (auto v = parse_unsigned<std::uint64_t>(digits, octal ? 8 : 16)) {
        if (*v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return Node{static_cast<std::int64_t>(*v)};
        }
        return Node{*v};
      }
      return std::nullopt;  // beyond 64 bits: left as the text it is
    }
  }
  // The .inf check uses body and so accepts a sign, while the .nan check below uses s and accepts
  // none.
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return Node{negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()};
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Node{std::numeric_limits<double>::quiet_NaN()};
  if (is_core_float(s)) {
    double d;
    // Parses body rather than s and applies the sign afterwards, so "+1.5" becomes 1.5.
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    // Beyond double range the text is kept as it is rather than turned into 0 or infinity.
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    return Node{negative ? -d : d};
  }
  return std::nullopt;
}

}  // namespace

std::expected<Node, std::string> resolve_scalar(std::string_view value, std::string_view tag, bool plain) {
  // With no tag, only plain scalars are resolved. Quoted and block scalars, and plain text the
  // core schema does not type, stay strings.
  if (tag.empty()) {
    if (!plain) return Node{std::string(value)};
    if (auto node = resolve_plain(value)) return std::move(*node);
    return Node{std::string(value)};
  }
  if (!tag.starts_with(kTagPrefix)) return Node{std::string(value)};  // "!" and local tags
  const std::string_view name = tag.substr(kTagPrefix.size());
  if (name == "null") return Node{};
  if (name == "bool" || name == "int" || name == "float") {
    auto node = resolve_plain(value);
    // The !!float tag accepts integer text and gives its double value, so "3" becomes 3.0.
    if (node && name == "float" && std::holds_alternative<std::int64_t>(node->data)) {
      return Node{static_cast<double>(std::get<std::int64_t>(node->data))};
    }
    if (node && name == "float" && std::holds_alternative<std::uint64_t>(node->data)) {
      return Node{static_cast<double>(std::get<std::uint64_t>(node->data))};
    }
    // The resolved kind must match the tag. "yes" under !!bool or "1.5" under !!int is an error,
    // and the message quotes the value as a JSON string.
    const bool fits = node && ((name == "bool" && std::holds_alternative<bool>(node->data)) ||
                               (name == "int" && (std::holds_alternative<std::int64_t>(node->data) ||
                                                  std::holds_alternative<std::uint64_t>(node->data))) ||
                               (name == "float" && std::holds_alternative<double>(node->data)));
    if (!fits) {
      std::string message = "invalid value for !!";
      message += name;
      message += ": ";
      tarnwick::json::append_json_string(message, value);
      return std::unexpected(std::move(message));
    }
    return std::move(*node);
  }
  return Node{std::string(value)};  // !!str, !!binary, !!timestamp and the like
}

// Special doubles use the YAML spellings and other doubles use the JSON number writer. A node of
// none of these kinds gives empty text.
std::string scalar_text(const Node& node) {
  if (node.is_null()) return "null";
  if (const auto* b = std::get_if<bool>(&node.data)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&node.data)) return std::to_string(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&node.data)) return std::to_string(*u);
  if (const auto* d = std::get_if<double>(&node.data)) {
    if (std::isnan(*d)) return ".nan";
    if (std::isinf(*d)) return *d > 0 ? ".inf" : "-.inf";
    std::string out;
    tarnwick::json::append_json_double(out, *d);
    return out;
  }
  if (const auto* s = std::get_if<std::string>(&node.data)) return *s;
  return {};
}

bool plain_keeps_string(std::string_view text) {
  // Anything the core schema would type must be quoted, including the empty string, which reads as
  // null. So must the YAML 1.1 boolean words and the "<<" and "=" keys.
  if (resolve_plain(text)) return false;
  static constexpr std::string_view kYaml11Words[] = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",
                                                      "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF",
                                                      "<<", "="};
  for (std::string_view word : kYaml11Words) {
    if (text == word) return false;
  }
  return true;
}

}  // namespace glyphite::yaml
