// Strict RFC 8259 reader. Containers are tracked on an explicit stack, so hostile nesting
// can only hit the depth limit, never the thread's stack.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glyphite/json.hpp"
#include "json/utf8.hpp"

namespace glyphite::json {
namespace {

// 127 nested arrays/objects are accepted; opening the 128th is refused.
constexpr std::size_t kMaxDepth = 127;

// Holds one open array or object on the reader's stack while its elements are read. When the
// container closes, it is moved out and attached to the frame below it.
struct Frame {
  Value container;
  std::string key;  // the member key waiting for its value (objects only)
  bool is_object = false;
};

// Reads a single JSON text. Every position is an index into `text_`, and each `fail` turns the
// current index into a line and column.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<Value, std::string> run();

 private:
  // The state of the main loop: `Value` expects a value to start, and `AfterValue` expects a
  // comma, a closing bracket or the end of the text.
  enum class Next { Value, AfterValue };

  bool at_end() const { return pos_ >= text_.size(); }
  // Precondition: the reader is not at the end. The byte is widened unsigned so that comparisons
  // with 0x80 and above work.
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  // Only space, tab, line feed and carriage return are skipped. Any other byte, including other
  // Unicode spaces, stops the loop.
  void skip_white_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Message plus the 1-based line and the column of the byte at `offset` (at the end of
  // the text: the number of bytes on the last line, so the empty text is column 0).
  std::unexpected<std::string> fail(std::string_view message, std::size_t offset) const;
  // Reports the error at the current position.
  std::unexpected<std::string> fail(std::string_view message) const { return fail(message, pos_); }

  std::expected<std::string, std::string> read_string();
  std::expected<Value, std::string> read_number();
  std::expected<Value, std::string> read_literal();
  std::expected<void, std::string> read_hex4(std::uint32_t& out);
  std::expected<void, std::string> read_member_key();

  // Attaches a finished value to the innermost open container, or makes it the result.
  void attach(Value&& value);

  // A view of the caller's text, so that text must stay alive until `run` returns.
  std::string_view text_;
  std::size_t pos_ = 0;
  // Holds one frame per unclosed container. Its size never exceeds `kMaxDepth`.
  std::vector<Frame> stack_;
  // Receives the top-level value once the outermost value finishes. `run` returns it after
  // checking for trailing bytes.
  Value result_;
  bool have_result_ = false;
};

std::unexpected<std::string> Reader::fail(std::string_view message, std::size_t offset) const {
  // Clamps the offset, so an offset past the end reports the end of the text.
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = offset - line_start + (offset < text_.size() ? 1 : 0);
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return std::unexpected(std::move(out));
}

// Appends to an array. For an object, it stores the value under the key that `read_member_key`
// left in the top frame.
void Reader::attach(Value&& value) {
  if (stack_.empty()) {
    result_ = std::move(value);
    have_result_ = true;
    return;
  }
  Frame& top = stack_.back();
  if (top.is_object) {
    // The frame was built with `Value::object()` when `is_object` is set, so this reference
    // matches the container's type.
    auto& members = top.container.get_ref<Value::object_t&>();
    // A later member with the same key replaces the earlier one.
    auto [it, inserted] = members.try_emplace(std::move(top.key));
    // Assigning after `try_emplace` overwrites an existing member as well as filling a new one.
    it->second = std::move(value);
    // Resets the moved-from key, so the frame holds no stale key before the next member.
    top.key.clear();
  } else {
    top.container.get_ref<Value::array_t&>().push_back(std::move(value));
  }
}

// Reads exactly four hex digits of either case, most significant first. For "00e9", the steps give
// 0, 0, 14 and then 14*16+9=233.
std::expected<void, std::string> Reader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("EOF while parsing a string");
    const unsigned char c = peek();
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return fail("invalid escape");
    }
    out = out * 16 + digit;
    ++pos_;
  }
  return {};
}

// Called with pos_ on the opening quote.
std::expected<std::string, std::string> Reader::read_string() {
  // Steps past the opening quote.
  ++pos_;
  std::string out;
  for (;;) {
    // Copy the run of ordinary ASCII bytes in one go.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const unsigned char c = peek();
      // Stops at the closing quote, a backslash, a control byte or the first byte of a multi-byte
      // sequence. Each of these needs its own handling below.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + run_start, pos_ - run_start);
    if (at_end()) return fail("EOF while parsing a string");

    const unsigned char c = peek();
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    // A non-ASCII sequence is validated as a whole and copied unchanged, so invalid UTF-8 never
    // reaches the output.
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text_.substr(pos_));
      if (length == 0) return fail("invalid UTF-8 in string");
      out.append(text_.data() + pos_, length);
      pos_ += length;
      continue;
    }

    // Backslash escape.
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string");
    const char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        ++pos_;
        // `pos_` has passed both the backslash and the `u`, so this points at the backslash.
        // Surrogate errors are reported there.
        const std::size_t escape_start = pos_ - 2;
        std::uint32_t code;
        if (auto r = read_hex4(code); !r) return std::unexpected(r.error());
        // A trailing surrogate that does not follow a leading one is refused.
        if (code >= 0xDC00 && code <= 0xDFFF) return fail("invalid unicode code point", escape_start);
        if (code >= 0xD800 && code <= 0xDBFF) {
          for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail("EOF while parsing a string");
            if (text_[pos_] != expected) return fail("lone leading surrogate in hex escape", escape_start);
            ++pos_;
          }
          std::uint32_t low;
          if (auto r = read_hex4(low); !r) return std::unexpected(r.error());
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", escape_start);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        // Skips the single-byte advance at the loop's bottom.
        continue;  // pos_ already past the escape
      }
      default:
        return fail("invalid escape");
    }
    // Steps past the one-letter escape.
    ++pos_;
  }
}

// Checks the RFC 8259 number grammar first, then converts. Plain integers become int64 (negative)
// or uint64, and everything else becomes a double.
std::expected<Value, std::string> Reader::read_number() {
  const std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  auto digit_here = [this] { return !at_end() && peek() >= '0' && peek() <= '9'; };
  auto missing_digit = [this] {
    // Tells running out of text apart from a wrong byte where a digit is required.
    return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
  };

  if (!digit_here()) return missing_digit();
  if (peek() == '0') {
    ++pos_;
    // A leading zero may not be followed by digits, so "01" is refused while "0.1" and "0e5" are
    // read.
    if (digit_here()) return fail("invalid number");
  } else {
    while (digit_here()) ++pos_;
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    if (!digit_here()) return missing_digit();
    while (digit_here()) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (!digit_here()) return missing_digit();
    while (digit_here()) ++pos_;
  }

  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // An integer too large for its type, such as 18446744073709551616, fails here and falls through
  // to the double conversion.
  if (integral) {
    if (negative) {
      std::int64_t v;
      auto [ptr, ec] = std::from_chars(first, last, v);
      // "-0" is not below zero, so it is read as a double (written -0.0).
      if (ec == std::errc() && ptr == last && v < 0) return Value(v);
    } else {
      std::uint64_t v;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) return Value(v);
    }
  }
  double d;
  auto [ptr, ec] = std::from_chars(first, last, d);
  // Estimates the decimal order of magnitude to tell overflow from underflow. "1e400" gives 1+400
  // > 0 and is an error. "1e-400" gives 1-400 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike; only overflow is an error.
    // The decimal exponent tells which: count significant integer digits plus the exponent.
    long long exponent = 0;
    std::string_view s(first, static_cast<std::size_t>(last - first));
    const std::size_t e_pos = s.find_first_of("eE");
    if (e_pos != std::string_view::npos) {
      std::string_view exp_text = s.substr(e_pos + 1);
      bool exp_negative = false;
      if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) {
        exp_negative = exp_text[0] == '-';
        exp_text.remove_prefix(1);
      }
      for (char c : exp_text) {
        // Stops growing the exponent once it reaches a billion, so a very long exponent cannot
        // overflow `long long`.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    // Keeps only the digits between the sign and the exponent marker.
    std::string_view mantissa = s.substr(negative ? 1 : 0, e_pos == std::string_view::npos ? s.npos : e_pos - (negative ? 1 : 0));
    const std::size_t dot = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, dot);
    std::string_view frac_part = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    long long magnitude;
    const std::size_t nonzero = int_part.find_first_not_of('0');
    if (nonzero != std::string_view::npos) {
      // Counts the significant integer digits plus the exponent. For "120e5", that is 3+5=8.
      magnitude = static_cast<long long>(int_part.size() - nonzero) + exponent;
    } else {
      const std::size_t frac_nonzero = frac_part.find_first_not_of('0');
      // With no nonzero integer digit, the first nonzero fraction digit decides. For "0.001e-400",
      // the result is -2-400.
      magnitude = frac_nonzero == std::string_view::npos ? -1'000'000'000LL
                                                         : -static_cast<long long>(frac_nonzero) + exponent;
    }
    if (magnitude > 0) return fail("number out of range", start);
    // An underflowing value keeps its sign as a signed zero.
    return Value(negative ? -0.0 : 0.0);
  }
  // Any other conversion failure, or a partial conversion, is reported at the number's first byte.
  if (ec != std::errc() || ptr != last) return fail("invalid number", start);
  return Value(d);
}

std::expected<Value, std::string> Reader::read_literal() {
  const unsigned char c = peek();
  // The word is chosen from the first byte, and `run` only calls this for t, f or n. For example,
  // "nul" at the end fails with EOF, while "nulL" fails as a bad ident.
  std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != word[i]) return fail("expected ident");
    ++pos_;
  }
  if (c == 't') return Value(true);
  if (c == 'f') return Value(false);
  return Value(nullptr);
}

// A member's key and colon, with pos_ on the first byte after white space.
std::expected<void, std::string> Reader::read_member_key() {
  // Precondition: the top frame is an object. The key is parked in that frame until `attach` pairs
  // it with its value.
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != '"') return fail("key must be a string");
  auto key = read_string();
  if (!key) return std::unexpected(key.error());
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail("expected `:`");
  ++pos_;
  // `read_string` does not touch the stack, so the frame reference taken here is still the object
  // that asked for the key.
  stack_.back().key = std::move(*key);
  return {};
}

// A loop over an explicit stack instead of recursion. Each iteration either opens a container,
// reads a scalar, or handles what follows a value.
std::expected<Value, std::string> Reader::run() {
  // A byte order mark is tolerated, as RFC 8259 allows.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;

  // The state starts by expecting the single top-level value.
  Next next = Next::Value;
  for (;;) {
    skip_white_space();
    if (next == Next::Value) {
      if (at_end()) return fail("EOF while parsing a value");
      const unsigned char c = peek();
      if (c == '[' || c == '{') {
        // The check comes before the push, so with 127 frames open the 128th opening bracket is
        // refused.
        if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        ++pos_;
        Frame frame;
        frame.is_object = c == '{';
        frame.container = frame.is_object ? Value::object() : Value::array();
        stack_.push_back(std::move(frame));
        skip_white_space();
        const char close = c == '[' ? ']' : '}';
        // An empty container closes at once and is attached like any finished value.
        if (!at_end() && text_[pos_] == close) {
          ++pos_;
          Value done = std::move(stack_.back().container);
          stack_.pop_back();
          attach(std::move(done));
          next = Next::AfterValue;
          continue;
        }
        // An object's first member needs its key and colon before the value can be read.
        if (c == '{') {
          if (auto r = read_member_key(); !r) return std::unexpected(r.error());
        }
        continue;  // next is still Value
      }
      // A scalar is attached straight away. Only containers use the stack.
      Value scalar;
      if (c == '"') {
        auto s = read_string();
        if (!s) return std::unexpected(s.error());
        scalar = Value(std::move(*s));
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = read_number();
        if (!n) return std::unexpected(n.error());
        scalar = std::move(*n);
      } else if (c == 't' || c == 'f' || c == 'n') {
        auto l = read_literal();
        if (!l) return std::unexpected(l.error());
        scalar = std::move(*l);
      } else {
        return fail("expected value");
      }
      attach(std::move(scalar));
      next = Next::AfterValue;
      continue;
    }

    // After a value: close containers or move on to the next element.
    if (stack_.empty()) {
      if (!at_end()) return fail("trailing characters");
      return std::move(result_);
    }
    const bool in_object = stack_.back().is_object;
    // The message names the innermost container that is still open.
    if (at_end()) return fail(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
    const char c = text_[pos_];
    const char close = in_object ? '}' : ']';
    // Closing a container leaves the state at `AfterValue`, because the parent now has a finished
    // element.
    if (c == close) {
      ++pos_;
      Value done = std::move(stack_.back().container);
      stack_.pop_back();
      attach(std::move(done));
      continue;
    }
    // After an element, only a comma or the matching close bracket may follow.
    if (c != ',') return fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    skip_white_space();
    // A close bracket straight after a comma, as in "[1,]", is refused.
    if (!at_end() && text_[pos_] == close) return fail("trailing comma");
    if (in_object) {
      if (auto r = read_member_key(); !r) return std::unexpected(r.error());
    } else if (at_end()) {
      return fail("EOF while parsing a list");
    }
    next = Next::Value;
  }
}

}  // namespace

// Builds a fresh reader per call, so parsing keeps no state between texts.
std::expected<Value, std::string> parse_json_value(std::string_view text) {
  return Reader(text).run();
}

}  // namespace glyphite::json
