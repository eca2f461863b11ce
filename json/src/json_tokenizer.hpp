// The strict RFC 8259 grammar, shared by the value reader and the one-pass reformatter so
// both accept exactly the same texts and fail with the same messages.
//
// Containers are tracked on an explicit stack, so hostile nesting can only hit the depth
// limit, never the thread's stack. The tokenizer reports each value to a sink:
//   open_array(), open_object(), close()            containers (close ends the innermost)
//   key(text), string(text)                         text stays valid until the next call;
//                                                   `in_source` tells whether it is a slice
//                                                   of the input (no escapes in it)
//   number(const Number&), boolean(bool), null()
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tarnwick/utf8.hpp>

namespace tarnwick::json::detail {

// 127 nested arrays/objects are accepted; opening the 128th is refused.
inline constexpr std::size_t kMaxDepth = 127;

struct Number {
  enum class Kind { Unsigned, Signed, Double } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

// Message plus the 1-based line and the column of the byte at `offset` (at the end of the
// text: the number of bytes on the last line, so the empty text is column 0).
inline std::string positioned_error(std::string_view text, std::string_view message, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

// Whether a number that from_chars found out of range is too large (an error) rather than
// too small (read as zero): the position of its first significant digit plus the exponent.
inline bool number_overflows(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  long long exponent = 0;
  const std::size_t e_pos = s.find_first_of("eE");
  if (e_pos != std::string_view::npos) {
    std::string_view exp_text = s.substr(e_pos + 1);
    bool negative = false;
    if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) {
      negative = exp_text[0] == '-';
      exp_text.remove_prefix(1);
    }
    for (char c : exp_text) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
    s = s.substr(0, e_pos);
  }
  const std::size_t dot = s.find('.');
  const std::string_view int_part = s.substr(0, dot);
  const std::size_t nonzero = int_part.find_first_not_of('0');
  if (nonzero != std::string_view::npos) return static_cast<long long>(int_part.size() - nonzero) + exponent > 0;
  if (dot == std::string_view::npos) return false;
  const std::size_t frac_nonzero = s.find_first_not_of('0', dot + 1);
  if (frac_nonzero == std::string_view::npos) return false;  // a zero is never out of range
  return exponent - static_cast<long long>(frac_nonzero - dot - 1) > 0;
}

template <typename Sink>
class Tokenizer {
 public:
  Tokenizer(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

  std::expected<void, std::string> run();

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  void skip_white_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  std::unexpected<std::string> fail(std::string_view message, std::size_t offset) const {
    return std::unexpected(positioned_error(text_, message, offset));
  }
  std::unexpected<std::string> fail(std::string_view message) const { return fail(message, pos_); }

  // Reads the string at pos_ (on its opening quote) into `out`.
  std::expected<void, std::string> read_string(std::string_view& out, bool& in_source);
  std::expected<void, std::string> read_hex4(std::uint32_t& out);
  std::expected<Number, std::string> read_number();
  std::expected<void, std::string> read_literal();
  std::expected<void, std::string> read_member_key();
  std::expected<void, std::string> open(bool object);

  std::string_view text_;
  Sink& sink_;
  std::size_t pos_ = 0;
  std::vector<bool> objects_;  // one per open container: is it an object?
  std::string scratch_;        // decoded text of a string with escapes
};

template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::read_hex4(std::uint32_t& out) {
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

template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::read_string(std::string_view& result, bool& in_source) {
  ++pos_;
  const std::size_t start = pos_;
  bool decoding = false;  // once an escape is met, the text is built in scratch_
  for (;;) {
    // Runs of ordinary ASCII bytes in one go.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const unsigned char c = peek();
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (decoding) scratch_.append(text_.data() + run_start, pos_ - run_start);
    if (at_end()) return fail("EOF while parsing a string");

    const unsigned char c = peek();
    if (c == '"') {
      in_source = !decoding;
      result = decoding ? std::string_view(scratch_) : text_.substr(start, pos_ - start);
      ++pos_;
      return {};
    }
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text_.substr(pos_));
      if (length == 0) return fail("invalid UTF-8 in string");
      if (decoding) scratch_.append(text_.data() + pos_, length);
      pos_ += length;
      continue;
    }

    // Backslash escape.
    if (!decoding) {
      decoding = true;
      scratch_.assign(text_.data() + start, pos_ - start);
    }
    ++pos_;
    if (at_end()) return fail("EOF while parsing a string");
    switch (text_[pos_]) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        ++pos_;
        const std::size_t escape_start = pos_ - 2;
        std::uint32_t code;
        if (auto r = read_hex4(code); !r) return std::unexpected(r.error());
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
        append_utf8(scratch_, code);
        continue;  // pos_ is already past the escape
      }
      default:
        return fail("invalid escape");
    }
    ++pos_;
  }
}

template <typename Sink>
std::expected<Number, std::string> Tokenizer<Sink>::read_number() {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  auto digit_here = [this] { return !at_end() && peek() >= '0' && peek() <= '9'; };
  auto missing_digit = [this] { return at_end() ? fail("EOF while parsing a value") : fail("invalid number"); };

  if (!digit_here()) return missing_digit();
  if (peek() == '0') {
    ++pos_;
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
  Number n{Number::Kind::Double};
  if (integral) {
    if (negative) {
      auto [ptr, ec] = std::from_chars(first, last, n.i);
      // "-0" is not below zero, so it is read as a double (written -0.0).
      if (ec == std::errc() && ptr == last && n.i < 0) {
        n.kind = Number::Kind::Signed;
        return n;
      }
    } else {
      auto [ptr, ec] = std::from_chars(first, last, n.u);
      if (ec == std::errc() && ptr == last) {
        n.kind = Number::Kind::Unsigned;
        return n;
      }
    }
  }
  auto [ptr, ec] = std::from_chars(first, last, n.d);
  if (ec == std::errc::result_out_of_range) {
    if (number_overflows(std::string_view(first, static_cast<std::size_t>(last - first)))) {
      return fail("number out of range", start);
    }
    n.d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return fail("invalid number", start);
  }
  return n;
}

template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::read_literal() {
  const unsigned char c = peek();
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  for (char expected : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != expected) return fail("expected ident");
    ++pos_;
  }
  if (c == 'n') {
    sink_.null();
  } else {
    sink_.boolean(c == 't');
  }
  return {};
}

// A member's key and colon, with pos_ on the first byte after white space.
template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::read_member_key() {
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != '"') return fail("key must be a string");
  std::string_view key;
  bool in_source;
  if (auto r = read_string(key, in_source); !r) return r;
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail("expected `:`");
  ++pos_;
  sink_.key(key, in_source);
  return {};
}

// With pos_ on the opening bracket or brace.
template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::open(bool object) {
  if (objects_.size() >= kMaxDepth) return fail("recursion limit exceeded");
  ++pos_;
  objects_.push_back(object);
  if (object) {
    sink_.open_object();
  } else {
    sink_.open_array();
  }
  return {};
}

template <typename Sink>
std::expected<void, std::string> Tokenizer<Sink>::run() {
  // A byte order mark is tolerated, as RFC 8259 allows.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;

  bool want_value = true;
  for (;;) {
    skip_white_space();
    if (want_value) {
      if (at_end()) return fail("EOF while parsing a value");
      const unsigned char c = peek();
      if (c == '[' || c == '{') {
        if (auto r = open(c == '{'); !r) return r;
        skip_white_space();
        if (!at_end() && text_[pos_] == (c == '[' ? ']' : '}')) {
          ++pos_;
          objects_.pop_back();
          sink_.close();
          want_value = false;
        } else if (c == '{') {
          if (auto r = read_member_key(); !r) return r;
        }
        continue;
      }
      if (c == '"') {
        std::string_view s;
        bool in_source;
        if (auto r = read_string(s, in_source); !r) return r;
        sink_.string(s, in_source);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        auto n = read_number();
        if (!n) return std::unexpected(n.error());
        sink_.number(*n);
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (auto r = read_literal(); !r) return r;
      } else {
        return fail("expected value");
      }
      want_value = false;
      continue;
    }

    // After a value: close containers or move on to the next element.
    if (objects_.empty()) {
      if (!at_end()) return fail("trailing characters");
      return {};
    }
    const bool in_object = objects_.back();
    if (at_end()) return fail(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
    const char c = text_[pos_];
    const char close = in_object ? '}' : ']';
    if (c == close) {
      ++pos_;
      objects_.pop_back();
      sink_.close();
      continue;
    }
    if (c != ',') return fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    skip_white_space();
    if (!at_end() && text_[pos_] == close) return fail("trailing comma");
    if (in_object) {
      if (auto r = read_member_key(); !r) return r;
    } else if (at_end()) {
      return fail("EOF while parsing a list");
    }
    want_value = true;
  }
}

}  // namespace tarnwick::json::detail
