// JSON writers: the pretty form shown to readers and stored on disk, and the compact form
// sent to pages. Both walk the value with an explicit stack, so any depth is safe.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tarnwick/json.hpp>
#include "json_escape.hpp"

namespace tarnwick::json {
namespace {

using detail::append_integer;
using detail::append_string;
using detail::Mode;

// Writes a Value without recursion. open_or_write writes a scalar or an empty container at once,
// and writes the opening bracket of any other container and pushes a Frame for it. The loop in
// write then takes the top frame's next child, writing a comma and new line before it, and closes
// the frame when its children run out.
class Writer {
 public:
  Writer(std::string& out, bool pretty, Mode mode) : out_(out), pretty_(pretty), mode_(mode) {}

  // False with error() set when a strict writer meets something JSON cannot hold.
  bool write(const Value& root);
  const std::string& error() const { return error_; }

 private:
  // One Frame for each open non-empty container. An object frame uses `member` and an array frame
  // uses `index`, and the Value it points to must outlive the write.
  struct Frame {
    const Value* container;
    Value::object_t::const_iterator member;
    std::size_t index = 0;
  };

  bool open_or_write(const Value& value);
  bool write_scalar(const Value& value);
  // Indents two spaces per level, so depth 2 writes a new line and four spaces. The compact form
  // writes nothing here.
  void new_line(std::size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }
  // In Lossy mode this writes null in place of the value and keeps going. In Strict mode it stores
  // the message and returns false, which makes write stop at once.
  bool refuse(std::string message) {
    if (mode_ == Mode::Lossy) {
      out_ += "null";
      return true;
    }
    error_ = std::move(message);
    return false;
  }

  std::string& out_;
  bool pretty_;
  Mode mode_;
  std::vector<Frame> stack_;
  std::string error_;
};

bool Writer::write_scalar(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: out_ += "null"; return true;
    case Value::value_t::boolean: out_ += value.get_ref<const Value::boolean_t&>() ? "true" : "false"; return true;
    case Value::value_t::number_integer: append_integer(out_, value.get_ref<const Value::number_integer_t&>()); return true;
    case Value::value_t::number_unsigned: append_integer(out_, value.get_ref<const Value::number_unsigned_t&>()); return true;
    case Value::value_t::number_float: {
      const double d = value.get_ref<const Value::number_float_t&>();
      if (!std::isfinite(d)) return refuse("NaN and infinite numbers cannot be written as JSON");
      append_json_double(out_, d);
      return true;
    }
    // A string that append_string refuses sets the error directly rather than going through
    // refuse, so Lossy mode never writes null for it.
    case Value::value_t::string:
      if (!append_string(out_, value.get_ref<const Value::string_t&>(), mode_)) {
        error_ = "string is not valid UTF-8";
        return false;
      }
      return true;
    case Value::value_t::binary: return refuse("binary data cannot be written as JSON");
    case Value::value_t::discarded: return refuse("a discarded value cannot be written as JSON");
    // Objects and arrays reach this function only if called directly, because open_or_write
    // handles them first. Here they fall through to refuse.
    case Value::value_t::object:
    case Value::value_t::array: break;
  }
  return refuse("unexpected value type");
}

bool Writer::open_or_write(const Value& value) {
  if (value.is_object()) {
    // An empty container is written whole with no frame, so its brackets stay together even in the
    // pretty form.
    if (value.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    stack_.push_back(Frame{&value, value.get_ref<const Value::object_t&>().begin()});
    return true;
  }
  if (value.is_array()) {
    if (value.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    stack_.push_back(Frame{&value, {}});
    return true;
  }
  return write_scalar(value);
}

bool Writer::write(const Value& root) {
  if (!open_or_write(root)) return false;
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    // Counts the frame itself, so its children are indented at `depth` and its closing bracket at
    // `depth - 1`.
    const std::size_t depth = stack_.size();
    if (top.container->is_object()) {
      const auto& members = top.container->get_ref<const Value::object_t&>();
      if (top.member == members.end()) {
        stack_.pop_back();
        new_line(depth - 1);
        out_ += '}';
        continue;
      }
      if (top.member != members.begin()) out_ += ',';
      new_line(depth);
      const auto& [key, child] = *top.member;
      ++top.member;  // before open_or_write, which may grow the stack and move `top`
      if (!append_string(out_, key, mode_)) {
        error_ = "object key is not valid UTF-8";
        return false;
      }
      out_ += pretty_ ? ": " : ":";
      if (!open_or_write(child)) return false;
    } else {
      const auto& items = top.container->get_ref<const Value::array_t&>();
      if (top.index == items.size()) {
        stack_.pop_back();
        new_line(depth - 1);
        out_ += ']';
        continue;
      }
      if (top.index != 0) out_ += ',';
      new_line(depth);
      // The index is advanced before open_or_write for the same reason as `member` above: pushing
      // a frame can move `top`.
      const Value& child = items[top.index++];
      if (!open_or_write(child)) return false;
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> write_json_pretty(const Value& value) {
  std::string out;
  Writer writer(out, true, Mode::Strict);
  if (!writer.write(value)) return std::unexpected(writer.error());
  return out;
}

std::string write_json_compact(const Value& value) {
  std::string out;
  Writer writer(out, false, Mode::Lossy);
  // The result of write is not checked, so the text built up to any stop is returned as it stands.
  writer.write(value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  append_string(out, text, Mode::Lossy);
}

// A value that is not finite becomes null, and a zero keeps its sign. Any other value is rebuilt
// from its shortest scientific digits.
void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+01".
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  digits.reserve(e_pos);
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // Skips a leading '+' on the exponent, since from_chars does not accept one.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  // The value is 0.D x 10^k.
  const int k = exponent + 1;
  const int n = static_cast<int>(digits.size());
  // For a whole number up to 16 digits, "1.5e+03" gives digits "15" with k = 4 and is written
  // "1500.0".
  if (k >= n && k <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k - n), '0');
    out += ".0";
  } else if (k > 0 && k <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(k));
    out += '.';
    out.append(digits, static_cast<std::size_t>(k));
  } else if (k > -5 && k <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-k), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    append_integer(out, k - 1);
  }
}

}  // namespace tarnwick::json
