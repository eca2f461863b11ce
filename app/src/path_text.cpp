#include "path_text.hpp"

#include <tarnwick/utf8.hpp>

namespace tarnwick {

std::string path_to_text_lossy(std::string_view path) { return utf8_lossy(path); }

std::optional<std::string> path_file_name(std::string_view path) {
  // Trailing separators and "." segments name no component of their own: "a/b/" and "a/b/."
  // both end in "b".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  if (path.find_first_not_of('/') == std::string_view::npos) return std::nullopt;  // empty or a root
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

}  // namespace tarnwick
