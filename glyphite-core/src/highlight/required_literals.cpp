#include "highlight/required_literals.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace glyphite::highlight {

namespace {

// More alternatives than this cost more to look for than the search they would save.
constexpr std::size_t kMaxAlternatives = 32;

// One of these texts is in every match; nullopt when nothing is known.
using Requirement = std::optional<std::vector<std::string>>;

std::size_t shortest(const std::vector<std::string>& texts) {
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (const auto& t : texts) n = std::min(n, t.size());
  return n;
}

// Both hold for a sequence; the one that rules out more lines is kept: longer texts first,
// then fewer of them.
Requirement better(Requirement a, Requirement b) {
  if (!a) return b;
  if (!b) return a;
  std::size_t la = shortest(*a), lb = shortest(*b);
  if (la != lb) return la > lb ? a : b;
  return a->size() <= b->size() ? a : b;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The character that an escape such as \n stands for; 0 for any other letter.
char control_escape(unsigned char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    case 'a': return '\a';
    case 'e': return '\x1b';
    default: return 0;
  }
}

// A recursive-descent reader of Oniguruma's Ruby syntax, as far as it needs to go: anything
// it does not follow sets `bad`, and the whole pattern is then searched unfiltered.

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  Requirement read() {
    Requirement r = alternation();
    if (bad_ || i_ != s_.size()) return std::nullopt;
    return r;
  }

 private:
  struct Atom {
    bool literal = false;
    std::string text;  // the literal character
    Requirement requirement;
  };

  bool at_end() const { return i_ >= s_.size(); }
  unsigned char peek(std::size_t ahead = 0) const {
    return i_ + ahead < s_.size() ? static_cast<unsigned char>(s_[i_ + ahead]) : 0;
  }

  Requirement alternation() {
    std::vector<std::string> all;
    bool unknown = false;
    while (true) {
      Requirement branch = sequence();
      if (bad_) return std::nullopt;
      if (!branch) {
        unknown = true;
      } else {
        all.insert(all.end(), branch->begin(), branch->end());
      }
      if (at_end() || s_[i_] != '|') break;
      ++i_;
    }
    if (unknown) return std::nullopt;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.empty() || all.size() > kMaxAlternatives) return std::nullopt;
    return all;
  }

  Requirement sequence() {
    Requirement best;
    std::string run;
    auto flush = [&] {
      if (!run.empty()) best = better(std::move(best), std::vector<std::string>{run});
      run.clear();
    };
    while (!at_end() && s_[i_] != '|' && s_[i_] != ')') {
      Atom a = atom();
      if (bad_) return std::nullopt;
      bool repeated = false;
      bool optional = false;
      quantifiers(repeated, optional);
      if (bad_) return std::nullopt;
      if (a.literal && !optional) {
        run += a.text;
        if (repeated) flush();  // what follows a repeat is not next to the run
        continue;
      }
      flush();
      if (!optional) best = better(std::move(best), std::move(a.requirement));
    }
    flush();
    return best;
  }

  // Any repeat operators after an atom; `optional` when one of them allows zero times.
  void quantifiers(bool& repeated, bool& optional) {
    while (!at_end()) {
      unsigned char c = peek();
      if (c == '*' || c == '?') {
        optional = true;
      } else if (c == '+') {
      } else if (c == '{') {
        std::size_t j = i_ + 1;
        std::size_t digits = 0;
        std::size_t min = 0;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
          min = std::min<std::size_t>(min * 10 + static_cast<std::size_t>(s_[j] - '0'), 1000);
          ++j;
          ++digits;
        }
        bool comma = j < s_.size() && s_[j] == ',';
        if (comma) {
          ++j;
          while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
            ++j;
            ++digits;
          }
        }
        if (digits == 0 || j >= s_.size() || s_[j] != '}') return;  // a literal brace
        if (min == 0) optional = true;
        i_ = j;
      } else {
        return;
      }
      repeated = true;
      ++i_;
      if (!at_end() && (peek() == '?' || peek() == '+') && c != '?') {
        // A lazy or possessive mark; a second repeat written this way only repeats more.
        ++i_;
      }
    }
  }

  Atom atom() {
    Atom a;
    unsigned char c = peek();
    switch (c) {
      case '(':
        ++i_;
        a.requirement = group();
        return a;
      case '[':
        skip_class();
        return a;
      case '.':
      case '^':
      case '$':
        ++i_;
        return a;
      case '\\':
        return escape();
      case '*':
      case '+':
      case '?':
        bad_ = true;
        return a;
      default:
        break;
    }
    std::size_t len = utf8_length(c);
    if (i_ + len > s_.size()) {
      bad_ = true;
      return a;
    }
    a.literal = true;
    a.text.assign(s_.substr(i_, len));
    i_ += len;
    return a;
  }

  Requirement group() {
    bool keep = true;  // whether the group's content must be in a match
    if (peek() == '?') {
      unsigned char kind = peek(1);
      if (kind == ':' || kind == '>' || kind == '=') {
        i_ += 2;
      } else if (kind == '!') {
        i_ += 2;
        keep = false;
      } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
        i_ += 3;  // a look-behind sees text before the search's start
        keep = false;
      } else if (kind == '<' || kind == '\'') {
        char close = kind == '<' ? '>' : '\'';
        std::size_t end = s_.find(close, i_ + 2);
        if (end == std::string_view::npos) {
          bad_ = true;
          return std::nullopt;
        }
        i_ = end + 1;
      } else if (kind == '#') {
        std::size_t end = s_.find(')', i_);
        if (end == std::string_view::npos) {
          bad_ = true;
          return std::nullopt;
        }
        i_ = end + 1;
        return std::nullopt;
      } else {
        bad_ = true;  // options, conditions, absence: not followed
        return std::nullopt;
      }
    }
    Requirement inner = alternation();
    if (bad_ || at_end() || s_[i_] != ')') {
      bad_ = true;
      return std::nullopt;
    }
    ++i_;
    return keep ? inner : std::nullopt;
  }

  void skip_class() {
    ++i_;  // '['
    if (peek() == '^') ++i_;
    if (peek() == ']') ++i_;  // a leading ']' is a member
    while (!at_end()) {
      unsigned char c = peek();
      if (c == '\\') {
        i_ += 2;
      } else if (c == '[') {
        skip_class();
        if (bad_) return;
      } else if (c == ']') {
        ++i_;
        return;
      } else {
        ++i_;
      }
    }
    bad_ = true;
  }

  // Skips `open` ... `close` at the position, or fails.
  void skip_delimited(char open, char close) {
    if (at_end() || s_[i_] != open) {
      bad_ = true;
      return;
    }
    std::size_t end = s_.find(close, i_ + 1);
    if (end == std::string_view::npos) {
      bad_ = true;
      return;
    }
    i_ = end + 1;
  }

  Atom escape() {
    Atom a;
    if (i_ + 1 >= s_.size()) {
      bad_ = true;
      return a;
    }
    unsigned char c = peek(1);
    if (c >= 0x80) {
      std::size_t len = utf8_length(c);
      if (i_ + 1 + len > s_.size()) {
        bad_ = true;
        return a;
      }
      a.literal = true;
      a.text.assign(s_.substr(i_ + 1, len));
      i_ += 1 + len;
      return a;
    }
    i_ += 2;
    if (!is_alnum(c)) {
      a.literal = true;
      a.text.assign(1, static_cast<char>(c));
      return a;
    }
    if (const char control = control_escape(c)) {
      a.literal = true;
      a.text.assign(1, control);
      return a;
    }
    switch (c) {
      case 'w': case 'W': case 's': case 'S': case 'd': case 'D': case 'h': case 'H': case 'b': case 'B':
      case 'A': case 'z': case 'Z': case 'G': case 'K': case 'R': case 'X': case 'N': case 'O':
        return a;
      case 'x':
        if (peek() == '{') {
          skip_delimited('{', '}');
        } else {
          for (int k = 0; k < 2 && is_hex(peek()); ++k) ++i_;
        }
        return a;
      case 'u':
        for (int k = 0; k < 4 && is_hex(peek()); ++k) ++i_;
        return a;
      case 'o':
      case 'p':
      case 'P':
        skip_delimited('{', '}');
        return a;
      case 'k':
      case 'g':
        if (peek() == '<') {
          skip_delimited('<', '>');
        } else {
          skip_delimited('\'', '\'');
        }
        return a;
      case 'c':
        if (at_end()) bad_ = true;
        ++i_;
        return a;
      default:
        break;
    }
    if (c >= '0' && c <= '9') {
      while (peek() >= '0' && peek() <= '9') ++i_;
      return a;
    }
    bad_ = true;
    return a;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool bad_ = false;
};

// Reads whether each branch of an alternation starts with a spelt-out character. Anything it
// does not follow counts as no.
class LeadReader {
 public:
  explicit LeadReader(std::string_view s) : s_(s) {}

  bool read() { return alternation() && i_ == s_.size(); }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  unsigned char peek(std::size_t ahead = 0) const {
    return i_ + ahead < s_.size() ? static_cast<unsigned char>(s_[i_ + ahead]) : 0;
  }

  bool alternation() {
    while (true) {
      if (!branch()) return false;
      if (at_end() || s_[i_] != '|') return true;
      ++i_;
    }
  }

  // Zero-width assertions, then one atom that consumes a known character and must occur; the
  // rest of the branch is skipped.
  bool branch() {
    while (true) {
      if (at_end() || s_[i_] == '|' || s_[i_] == ')') return false;  // may match empty
      unsigned char c = peek();
      if (c == '^') {
        ++i_;
        continue;
      }
      if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B' || peek(1) == 'G' || peek(1) == 'A')) {
        i_ += 2;
        continue;
      }
      if (c == '(' && peek(1) == '?' &&
          (peek(2) == '=' || peek(2) == '!' || (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')))) {
        if (!skip_group() || quantified()) return false;
        continue;
      }
      if (!atom() || may_be_skipped()) return false;
      return skip_rest();
    }
  }

  bool atom() {
    unsigned char c = peek();
    if (c == '(') {
      ++i_;
      if (peek() == '?') {
        if (peek(1) == ':' || peek(1) == '>') {
          i_ += 2;
        } else if (peek(1) == '<' && peek(2) != '=' && peek(2) != '!') {
          std::size_t end = s_.find('>', i_);
          if (end == std::string_view::npos) return false;
          i_ = end + 1;
        } else {
          return false;  // options, conditions, absence, comments
        }
      }
      if (!alternation() || at_end() || s_[i_] != ')') return false;
      ++i_;
      return true;
    }
    if (c == '\\') {
      unsigned char n = peek(1);
      if (n >= 0x80) {
        i_ += 1 + utf8_length(n);
        return i_ <= s_.size();
      }
      if (n == 0 || (is_alnum(n) && n != 'n' && n != 't' && n != 'r' && n != 'f' && n != 'v' && n != 'e' && n != 'a')) {
        return false;  // classes, anchors, numbered escapes
      }
      i_ += 2;
      return true;
    }
    if (c == '[' || c == '.' || c == '$' || c == '*' || c == '+' || c == '?' || c == '{' || c == ')' || c == '|') {
      return false;
    }
    i_ += utf8_length(c);
    return i_ <= s_.size();
  }

  // A repeat that allows zero times after the atom just read.
  bool may_be_skipped() {
    unsigned char c = peek();
    if (c == '?' || c == '*') return true;
    if (c == '{') return peek(1) == '0' || peek(1) == ',';
    return false;
  }

  bool quantified() {
    unsigned char c = peek();
    return c == '?' || c == '*' || c == '+' || (c == '{' && (peek(1) == ',' || (peek(1) >= '0' && peek(1) <= '9')));
  }

  // Skips to the end of the current branch: the next '|' or ')' outside nested groups.
  bool skip_rest() {
    while (!at_end() && s_[i_] != '|' && s_[i_] != ')') {
      unsigned char c = peek();
      if (c == '\\') {
        i_ += 2;
      } else if (c == '[') {
        if (!skip_class()) return false;
      } else if (c == '(') {
        if (!skip_group()) return false;
      } else {
        ++i_;
      }
    }
    return i_ <= s_.size();
  }

  bool skip_group() {
    ++i_;  // '('
    if (!skip_rest()) return false;
    while (!at_end() && s_[i_] == '|') {
      ++i_;
      if (!skip_rest()) return false;
    }
    if (at_end() || s_[i_] != ')') return false;
    ++i_;
    return true;
  }

  bool skip_class() {
    ++i_;  // '['
    if (peek() == '^') ++i_;
    if (peek() == ']') ++i_;
    while (!at_end()) {
      unsigned char c = peek();
      if (c == '\\') {
        i_ += 2;
      } else if (c == '[') {
        if (!skip_class()) return false;
      } else if (c == ']') {
        ++i_;
        return true;
      } else {
        ++i_;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool starts_with_literal(std::string_view source) { return !source.empty() && LeadReader(source).read(); }

std::vector<std::string> required_literals(std::string_view source) {
  Requirement r = Reader(source).read();
  return r ? std::move(*r) : std::vector<std::string>{};
}

}  // namespace glyphite::highlight
