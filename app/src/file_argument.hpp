// Turning a file argument (a path text or a file URL) into the path a viewer opens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// An absolute URL split far enough to convert file URLs: the scheme lower-cased, the host
// lower-cased, and the path segments still percent-encoded, dot segments already resolved.
struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::vector<std::string> segments;
};

// Null for a text that is no absolute URL (no scheme, or nothing that can follow one).
std::optional<ParsedUrl> parse_url(std::string_view text);

// Percent-decodes one segment; malformed escapes are copied as they stand.
std::string percent_decode(std::string_view text);

// Gives the process's current directory, or nothing when it cannot be read.
using CurrentDirectory = std::function<std::optional<std::string>()>;

std::optional<std::string> process_current_directory();

// The file-URL, absoluteness and join rules of a POSIX system.
namespace posix_paths {
std::optional<std::string> file_url_to_path(const ParsedUrl& url);
bool is_absolute(std::string_view path);
std::string join(std::string_view base, std::string_view relative);
std::optional<std::string> resolve_file_argument(std::string_view text, const CurrentDirectory& cwd);
}  // namespace posix_paths

// The same rules for Windows (drive letters, UNC hosts, backslashes), as pure functions so
// that a Windows backend can use them and they can be tested anywhere.
namespace windows_paths {
std::optional<std::string> file_url_to_path(const ParsedUrl& url);
bool is_absolute(std::string_view path);
std::string join(std::string_view base, std::string_view relative);
std::optional<std::string> resolve_file_argument(std::string_view text, const CurrentDirectory& cwd);
}  // namespace windows_paths

// The rules of the system this build runs on. Never fails; an empty result means the window
// opens untitled. The result is neither checked for existence nor normalised.
std::optional<std::string> resolve_file_argument(std::string_view text);

}  // namespace tarnwick
