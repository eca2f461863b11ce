/*
 * Turns a file argument, either a path text or a file URL, into a path string. parse_url reads the
 * scheme. For file URLs it also strips the query and fragment, turns backslashes into slashes,
 * splits off a host and resolves dot segments, leaving the segments still percent-encoded. Each
 * platform's file_url_to_path then decodes the segments and joins them with its own separator.
 * resolve_with tries the URL first, then the text as an absolute path, then a join onto the
 * current directory, so posix_paths and windows_paths differ only in the three functions they pass
 * in.
 */
#include "file_argument.hpp"

#include <tarnwick/utf8.hpp>

#include <filesystem>
#include <system_error>

namespace tarnwick {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Only A to Z change, so bytes above 0x7F, such as parts of UTF-8 sequences, pass through as they
// are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The -1 for a non-hex byte is what makes percent_decode copy a malformed escape unchanged.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  char l = ascii_lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Whole-segment match with a case-blind escape, so "%2E" counts as "." and "%2e%2E" counts as
// "..".
bool is_single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
  std::string l = lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Exactly two bytes, so "C:x" is an ordinary segment.
bool is_drive_segment(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Splits a file URL's path on "/" and resolves "." and ".." the way URL parsers do; a
// trailing dot segment leaves an empty last segment, and a drive letter is never popped.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  // "/a/b" and "a/b" both give ["a","b"], while "" and "/" give no segments.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view seg = path.substr(start, last ? std::string_view::npos : slash - start);
    if (is_double_dot(seg)) {
      // Example: "/C:/../x" keeps the drive and gives ["C:","x"]; "/a/.." pops "a" and then adds
      // an empty last segment, giving [""].
      if (!segments.empty() && !(segments.size() == 1 && is_drive_segment(segments[0])))
        segments.pop_back();
      // The empty segment keeps a trailing separator: "/a/b/.." gives ["a",""], which POSIX turns
      // into "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(seg);
    }
    if (last) break;
    start = slash + 1;
  }
  // A drive written "C|" is the old spelling of "C:".
  if (!segments.empty() && is_drive_segment(segments[0])) segments[0][1] = ':';
  return segments;
}

// A file URL converts by the system's rules; anything else is a path text, made absolute
// against the current directory.
std::optional<std::string> resolve_with(std::string_view text, const CurrentDirectory& cwd,
                                        std::optional<std::string> (*to_path)(const ParsedUrl&),
                                        bool (*absolute)(std::string_view),
                                        std::string (*join_paths)(std::string_view, std::string_view)) {
  // A file URL the platform refuses, such as one with a host on POSIX, falls through and is
  // handled as a path text.
  if (auto url = parse_url(text); url && url->scheme == "file") {
    if (auto path = to_path(*url)) return path;
  }
  if (absolute(text)) return std::string(text);
  // The directory is asked for only when the text is relative.
  auto dir = cwd();
  if (!dir) return std::nullopt;
  return join_paths(*dir, text);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be present, so a "%4" at the end, or "%zz", is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Example: "%41" gives 4*16+1 = 65.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // A Windows path like "C:\x" also parses here, with scheme "c", and so is left to the path
  // rules.
  if (text.empty() || !is_ascii_alpha(text[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (is_ascii_alpha(text[colon]) || is_ascii_digit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;

  ParsedUrl url;
  url.scheme = lower(text.substr(0, colon));
  // For other schemes the host and segments stay empty.
  if (url.scheme != "file") return url;  // only file URLs are taken apart further

  std::string rest(text.substr(colon + 1));
  // Query and fragment are cut before backslashes become slashes.
  if (std::size_t cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
  for (char& c : rest)
    if (c == '\\') c = '/';

  std::string_view path = rest;
  if (path.starts_with("//")) {
    path.remove_prefix(2);
    std::size_t slash = path.find('/');
    std::string_view authority = path.substr(0, slash);
    if (is_drive_segment(authority)) {
      // "file://C:/x" names the drive, not a host.
    } else {
      // A port, user info or space makes the whole text fail as a URL.
      if (authority.find_first_of(":@ ") != std::string_view::npos) return std::nullopt;
      url.host = lower(percent_decode(authority));
      // "localhost" is treated the same as having no host.
      if (url.host == "localhost") url.host.clear();
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
    }
  }
  url.segments = split_path(path);
  return url;
}

std::optional<std::string> process_current_directory() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return dir.string();
}

namespace posix_paths {

std::optional<std::string> file_url_to_path(const ParsedUrl& url) {
  // Only a hostless URL has a POSIX path.
  if (url.scheme != "file" || !url.host.empty()) return std::nullopt;
  if (url.segments.empty()) return std::string("/");
  std::string path;
  for (const auto& seg : url.segments) {
    path.push_back('/');
    // Each segment is decoded only after splitting and dot resolution.
    path += percent_decode(seg);
  }
  return path;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string join(std::string_view base, std::string_view relative) {
  // base is non-empty past this point, so out.back() below is valid.
  if (is_absolute(relative) || base.empty()) return std::string(relative);
  std::string out(base);
  if (out.back() != '/') out.push_back('/');
  out += relative;
  return out;
}

std::optional<std::string> resolve_file_argument(std::string_view text, const CurrentDirectory& cwd) {
  return resolve_with(text, cwd, file_url_to_path, is_absolute, join);
}

}  // namespace posix_paths

namespace windows_paths {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':';
}

// "C:" of a drive path, "\\server\share" of a UNC path, nothing otherwise.
std::string_view prefix_of(std::string_view path) {
  if (has_drive_prefix(path)) return path.substr(0, 2);
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t server_end = path.find_first_of("\\/", 2);
    // "\\server" with no further separator is prefixed as a whole.
    if (server_end == std::string_view::npos) return path;
    std::size_t share_end = path.find_first_of("\\/", server_end + 1);
    // With no separator after the share, npos keeps the rest of the string.
    return path.substr(0, share_end);
  }
  return {};
}

}  // namespace

std::optional<std::string> file_url_to_path(const ParsedUrl& url) {
  if (url.scheme != "file") return std::nullopt;
  auto seg = url.segments.begin();
  std::string path;
  if (url.host.empty()) {
    if (seg == url.segments.end()) return std::nullopt;
    const std::string& first = *seg++;
    bool colon = first.size() == 2 && first[1] == ':';
    // "C%3A" and "C%3a" are accepted as an encoded "C:".
    bool encoded = first.size() == 4 && first[1] == '%' && first[2] == '3' &&
                   (first[3] == 'A' || first[3] == 'a');
    if (!is_ascii_alpha(first[0]) || !(colon || encoded)) return std::nullopt;
    // The "|" form was already rewritten by split_path; the encoded form is rewritten here.
    path = {first[0], ':'};
  } else {
    path = "\\\\" + url.host;
  }
  if (seg == url.segments.end()) path.push_back('\\');  // "C:" alone would be drive-relative
  for (; seg != url.segments.end(); ++seg) {
    std::string decoded = percent_decode(*seg);
    // A segment whose decoded bytes are not valid UTF-8 makes the whole conversion fail.
    if (!is_valid_utf8(decoded)) return std::nullopt;
    path.push_back('\\');
    path += decoded;
  }
  return path;
}

bool is_absolute(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  // "C:" and "C:x" are drive-relative, not absolute.
  return path.size() >= 3 && has_drive_prefix(path) && is_separator(path[2]);
}

std::string join(std::string_view base, std::string_view relative) {
  // A drive-relative text such as "D:x" is returned unchanged, not joined.
  if (is_absolute(relative) || has_drive_prefix(relative) || base.empty()) return std::string(relative);
  // A rooted text takes only the base's drive or share: base "C:\a" with "\x" gives "C:\x".
  if (!relative.empty() && is_separator(relative.front()))
    return std::string(prefix_of(base)) + std::string(relative);
  std::string out(base);
  if (!is_separator(out.back())) out.push_back('\\');
  out += relative;
  return out;
}

std::optional<std::string> resolve_file_argument(std::string_view text, const CurrentDirectory& cwd) {
  return resolve_with(text, cwd, file_url_to_path, is_absolute, join);
}

}  // namespace windows_paths

// Applies the POSIX rules with the process's current directory.
std::optional<std::string> resolve_file_argument(std::string_view text) {
  return posix_paths::resolve_file_argument(text, process_current_directory);
}

}  // namespace tarnwick
