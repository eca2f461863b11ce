// A resolved path as the text that keys a viewer's record and label, and its file name for
// the window title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The path as text: every byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string path_to_text_lossy(std::string_view path);

// The last component of the path; none for a root, a path ending in "..", or a last component
// that is not valid UTF-8.
std::optional<std::string> path_file_name(std::string_view path);

}  // namespace tarnwick
