/*
 * Decodes and encodes the JSON records that the host and pages exchange, and builds the stored
 * preferences value. Decoding is table-driven: each record type has a table of fields, each with a
 * name, a required flag and a reader lambda. decode_record sends either an object's members or an
 * array's elements through that table, and it stops at the first error text. Encoding writes
 * compact text by hand through append_key and append_optional, in field order.
 * app_preferences_to_value builds a value tree instead, for the store.
 */
#include "records.hpp"

#include <platform/app.hpp>

#include <functional>
#include <limits>
#include <span>
#include <string_view>

namespace tarnwick {
namespace {

using tarnwick::json::Value;
using tarnwick::json::append_json_double;
using tarnwick::json::append_json_string;

using FieldError = std::optional<std::string>;

// Message shape: "invalid type: " plus the value's description, then ", expected " plus the wanted
// kind, e.g. "a string".
std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + platform::describe_json_value(v) + ", expected " + std::string(expected);
}

FieldError read_string(const Value& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

// Integers only (no fraction, no exponent), within the width named by `expected`.
template <class Int>
FieldError read_unsigned(const Value& v, Int& out, std::string_view expected) {
  // Unsigned and signed integers are separate cases of the value tree; an unsigned one needs only
  // the upper bound, e.g. 70000 for a u16 fails with "invalid value".
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<Int>::max())
      return "invalid value: " + platform::describe_json_value(v) + ", expected " + std::string(expected);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  // A negative integer lands here and fails the n < 0 test before any cast; a number with a
  // fraction matches neither branch and gets the invalid-type text.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<Int>::max())
      return "invalid value: " + platform::describe_json_value(v) + ", expected " + std::string(expected);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  return invalid_type(v, expected);
}

template <class Int>
FieldError read_optional_unsigned(const Value& v, std::optional<Int>& out, std::string_view expected) {
  // An explicit null clears the field, so null and an omitted key decode the same.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // Reads into a local so that `out` is set only after the number passes the range check.
  Int n{};
  if (auto err = read_unsigned(v, n, expected)) return err;
  out = n;
  return std::nullopt;
}

FieldError read_optional_bool(const Value& v, std::optional<bool>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

FieldError read_optional_double(const Value& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // Any number is accepted, integers included; "f64" is only the wanted kind named in the message.
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

// One decodable field: its key, whether an object must contain it, and a reader that writes it
// into the record and returns error text or nothing.
template <class Record>
struct Field {
  std::string_view name;
  bool required;
  std::function<FieldError(const Value&, Record&)> read;
};

// The shared decoding scheme: object keys in byte order (the value tree's own order) with
// the first error winning, then the missing required fields in field order; or the array
// form, whose elements are judged before its length.
template <class Record>
std::expected<Record, std::string> decode_record(const Value& value, std::string_view struct_name,
                                                 std::span<const Field<Record>> fields) {
  // Starts from the record's defaults, so optional fields absent from an object stay empty.
  Record record{};
  if (value.is_object()) {
    // One flag per table entry, set only after that field's reader succeeds.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // Keys with no table entry are skipped; the inner loop stops at the first entry with a
        // matching name.
        if (fields[i].name != key) continue;
        // The first failing member ends decoding; members after it are not read.
        if (auto err = fields[i].read(member, record)) return std::unexpected(std::move(*err));
        seen[i] = true;
        break;
      }
    }
    // Missing required fields are reported only after every member has read cleanly, in table
    // order: {"theme":"dark"} gives "missing field `window_width`".
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i])
        return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
    }
    return record;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    // Optional fields still take a position, so every element up to the table's length is read
    // first and a bad element is reported ahead of the length error.
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) {
      if (auto err = fields[i].read(value[i], record)) return std::unexpected(std::move(*err));
    }
    // ["dark", 900] reads both elements, then fails with "invalid length 2, expected struct
    // AppPreferences with 6 elements".
    if (n < fields.size())
      return std::unexpected("invalid length " + std::to_string(n) + ", expected struct " +
                             std::string(struct_name) + " with " + std::to_string(fields.size()) +
                             " elements");
    // Seven elements for a six-field table: the first six are read, then this error.
    if (n > fields.size())
      return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return record;
  }
  // Neither form, e.g. a string: the expected kind reads "struct AppPreferences".
  return std::unexpected(invalid_type(value, "struct " + std::string(struct_name)));
}

// Table order fixes the array positions and the order in which missing fields are reported; theme
// and both sizes are required, and the rest may be absent or null.
const Field<AppPreferences> kPreferenceFields[] = {
    {"theme", true, [](const Value& v, AppPreferences& r) { return read_string(v, r.theme); }},
    {"window_width", true, [](const Value& v, AppPreferences& r) { return read_unsigned(v, r.window_width, "u32"); }},
    {"window_height", true, [](const Value& v, AppPreferences& r) { return read_unsigned(v, r.window_height, "u32"); }},
    {"font_size", false, [](const Value& v, AppPreferences& r) { return read_optional_unsigned(v, r.font_size, "u16"); }},
    {"word_wrap", false, [](const Value& v, AppPreferences& r) { return read_optional_bool(v, r.word_wrap); }},
    {"show_line_numbers", false,
     [](const Value& v, AppPreferences& r) { return read_optional_bool(v, r.show_line_numbers); }},
};

// source, file_path and kind are required; line and percent may be absent or null.
const Field<ScrollSyncPayload> kScrollSyncFields[] = {
    {"source", true, [](const Value& v, ScrollSyncPayload& r) { return read_string(v, r.source); }},
    {"file_path", true, [](const Value& v, ScrollSyncPayload& r) { return read_string(v, r.file_path); }},
    {"kind", true, [](const Value& v, ScrollSyncPayload& r) { return read_string(v, r.kind); }},
    {"line", false, [](const Value& v, ScrollSyncPayload& r) { return read_optional_unsigned(v, r.line, "u32"); }},
    {"percent", false, [](const Value& v, ScrollSyncPayload& r) { return read_optional_double(v, r.percent); }},
};

// Appends `"key":`, after a comma unless it is the object's first member. No value written
// here ends in "{", so the opening brace is the only way the text can end in one.
void append_key(std::string& out, std::string_view key) {
  // `out` must not be empty; every encoder here starts it with "{".
  if (out.back() != '{') out.push_back(',');
  append_json_string(out, key);
  out.push_back(':');
}

// An empty optional writes null. The bool branch comes before the generic one because
// std::to_string would print a bool as 1 or 0. Doubles go through append_json_double rather than
// std::to_string.
template <class T>
void append_optional(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += *v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    append_json_double(out, *v);
  } else {
    out += std::to_string(*v);
  }
}

}  // namespace

std::expected<AppPreferences, std::string> decode_app_preferences(const Value& value) {
  return decode_record<AppPreferences>(value, "AppPreferences", kPreferenceFields);
}

std::expected<ScrollSyncPayload, std::string> decode_scroll_sync_payload(const Value& value) {
  return decode_record<ScrollSyncPayload>(value, "ScrollSyncPayload", kScrollSyncFields);
}

// The defaults encode as
// {"theme":"system","window_width":900,"window_height":800,"font_size":null,"word_wrap":null,"show_line_numbers":null}.
std::string encode_app_preferences(const AppPreferences& p) {
  std::string out = "{";
  append_key(out, "theme");
  append_json_string(out, p.theme);
  append_key(out, "window_width");
  out += std::to_string(p.window_width);
  append_key(out, "window_height");
  out += std::to_string(p.window_height);
  append_key(out, "font_size");
  append_optional(out, p.font_size);
  append_key(out, "word_wrap");
  append_optional(out, p.word_wrap);
  append_key(out, "show_line_numbers");
  append_optional(out, p.show_line_numbers);
  out.push_back('}');
  return out;
}

std::string encode_scroll_sync_payload(const ScrollSyncPayload& p) {
  std::string out = "{";
  append_key(out, "source");
  append_json_string(out, p.source);
  append_key(out, "file_path");
  append_json_string(out, p.file_path);
  append_key(out, "kind");
  append_json_string(out, p.kind);
  append_key(out, "line");
  append_optional(out, p.line);
  append_key(out, "percent");
  append_optional(out, p.percent);
  out.push_back('}');
  return out;
}

// Three strings, with no optionals and no nulls.
std::string encode_window_info(const WindowInfo& info) {
  std::string out = "{";
  append_key(out, "label");
  append_json_string(out, info.label);
  append_key(out, "title");
  append_json_string(out, info.title);
  append_key(out, "file_path");
  append_json_string(out, info.file_path);
  out.push_back('}');
  return out;
}

Value app_preferences_to_value(const AppPreferences& p) {
  // An empty optional becomes null, which the optional readers turn back into an absent field when
  // the stored value is decoded.
  auto optional_value = [](const auto& v) { return v ? Value(*v) : Value(nullptr); };
  Value obj = Value::object();
  obj["theme"] = p.theme;
  obj["window_width"] = p.window_width;
  obj["window_height"] = p.window_height;
  obj["font_size"] = optional_value(p.font_size);
  obj["word_wrap"] = optional_value(p.word_wrap);
  obj["show_line_numbers"] = optional_value(p.show_line_numbers);
  return obj;
}

}  // namespace tarnwick
