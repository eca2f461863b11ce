// read_file, write_file and is_writable, the file commands of the editor and the viewer.
#pragma once

#include <expected>
#include <string>

namespace tarnwick {

// The whole file as text, byte-order mark and line ends kept. Error: "Failed to read file: " +
// cause ("stream did not contain valid UTF-8" for bytes that are not UTF-8).
std::expected<std::string, std::string> read_file(const std::string& path);

// Replaces the file's content with `content`, creating the file when missing but never a
// folder. The new content goes to a temporary file beside it, with the file's owner, mode and
// extended attributes, that is renamed over the file, so a failed save leaves the old content
// whole. Error: "Failed to write file: " + cause.
std::expected<void, std::string> write_file(const std::string& path, const std::string& content);

// False when none of the file's write permission bits is set. Error:
// "Failed to get metadata: " + cause.
std::expected<bool, std::string> is_writable(const std::string& path);

}  // namespace tarnwick
