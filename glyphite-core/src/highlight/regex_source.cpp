// Rewriting grammar patterns and scope names the way TextMate engines do before matching.
#include <mutex>

#include <oniguruma.h>
#include <tarnwick/html_escape.hpp>

#include "highlight/grammar_internal.hpp"

namespace glyphite::highlight {

namespace {

constexpr std::string_view kNeverMatches = "\xEF\xBF\xBF";  // U+FFFF, absent from real text

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Dots become spaces so each scope atom is its own class: `keyword.control` opens `<span
// class="keyword control">`.
ScopeName make_scope_name(std::string_view name) {
  ScopeName scope;
  scope.name = name;
  std::string atoms(name);
  for (char& c : atoms) {
    if (c == '.') c = ' ';
  }
  scope.open_tag = "<span class=\"";
  tarnwick::append_html_escaped(scope.open_tag, atoms, tarnwick::html_code_escapes);
  scope.open_tag += "\">";
  return scope;
}

std::string resolve_anchors(std::string_view source, bool allow_a, bool allow_g) {
  std::string out;
  out.reserve(source.size() + 8);
  for (std::size_t i = 0; i < source.size(); ++i) {
    out += source[i];
    // A backslash also consumes the next character, so an escaped backslash followed by `A` is not
    // read as an anchor.
    if (source[i] != '\\' || i + 1 >= source.size()) continue;
    char next = source[++i];
    // The backslash is already written, so a forbidden anchor becomes an escape of a character
    // that never occurs, and the pattern cannot match at that point.
    if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
      out += kNeverMatches;
    } else {
      out += next;
    }
  }
  return out;
}

std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const std::vector<std::pair<int, int>>& captures) {
  std::string out;
  out.reserve(source.size() + 16);
  std::size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
      std::size_t j = i + 1;
      std::size_t group = 0;
      while (j < source.size() && is_digit(source[j])) {
        // Clamped so that long digit runs cannot overflow.
        group = std::min<std::size_t>(group * 10 + static_cast<std::size_t>(source[j] - '0'), 100000);
        ++j;
      }
      // A group that is out of range or did not take part in the match contributes no text.
      if (group < captures.size() && captures[group].first >= 0) {
        auto [begin, end] = captures[group];
        for (char c : line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))) {
          // Metacharacters are escaped so the captured text matches literally: a capture `a.b`
          // becomes `a\.b`.
          if (std::string_view("\\|([{}]).?*+^$").find(c) != std::string_view::npos) {
            out += '\\';
          }
          out += c;
        }
      }
      i = j;
    } else {
      out += source[i++];
    }
  }
  return out;
}

std::string replace_captures(std::string_view name, std::string_view line,
                             const std::vector<std::pair<int, int>>& captures) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] != '$') {
      out += name[i++];
      continue;
    }
    // $N or ${N:/downcase} / ${N:/upcase}
    std::size_t j = i + 1;
    bool braced = j < name.size() && name[j] == '{';
    if (braced) ++j;
    std::size_t digits_start = j;
    while (j < name.size() && is_digit(name[j])) ++j;
    // A `$` not followed by digits, including `${` without digits, is copied as plain text.
    if (j == digits_start) {
      out += name[i++];
      continue;
    }
    std::size_t group = 0;
    for (std::size_t k = digits_start; k < j; ++k) {
      group = std::min<std::size_t>(group * 10 + static_cast<std::size_t>(name[k] - '0'), 100000);
    }
    int command = 0;  // 1 downcase, 2 upcase
    // The braced form needs one of the two commands; otherwise the `$` alone is copied and the
    // rest is read again as text.
    if (braced) {
      std::string_view rest = name.substr(j);
      if (rest.starts_with(":/downcase}")) {
        command = 1;
        j += 11;
      } else if (rest.starts_with(":/upcase}")) {
        command = 2;
        j += 9;
      } else {
        out += name[i++];
        continue;
      }
    }
    // References to groups the match does not have stay as written: `$5` with three captures is
    // kept.
    if (group >= captures.size()) {
      out.append(name.substr(i, j - i));
      i = j;
      continue;
    }
    std::string value;
    if (captures[group].first >= 0) {
      auto [begin, end] = captures[group];
      value = line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    }
    // Leading dots are dropped from the captured text, e.g. `..foo` gives `foo`; a capture of only
    // dots gives nothing.
    std::size_t dots = value.find_first_not_of('.');
    value.erase(0, dots == std::string::npos ? value.size() : dots);
    // Only ASCII letters change case.
    for (char& c : value) {
      if (command == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (command == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out += value;
    i = j;
  }
  return out;
}

OwnedRegex compile_regex(std::string_view source) {
  static std::once_flag once;
  // Oniguruma is initialized for UTF-8 once per process, before the first pattern is compiled,
  // even when called from several threads.
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
  OnigRegex regex = nullptr;
  OnigErrorInfo error{};
  const auto* begin = reinterpret_cast<const OnigUChar*>(source.data());
  int rc = onig_new(&regex, begin, begin + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_DEFAULT, &error);
  // Wrapped before the status is checked so that whatever `onig_new` left in `regex` is also
  // released on failure.
  OwnedRegex owned(regex);
  if (rc != ONIG_NORMAL) return nullptr;
  return owned;
}

}  // namespace glyphite::highlight
