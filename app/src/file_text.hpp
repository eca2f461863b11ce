// A file's kind by its extension, reading a file as UTF-8 text, and the escaped plain-text
// fragment.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnwick {

enum class FileKind { markdown, json, yaml, plain_text };

// The text after the last "." of the last path component; empty when there is none (no
// ".", or the only "." is the first character) and for a name ending in ".".
std::string_view path_extension(std::string_view path);

FileKind file_kind_for_path(std::string_view path);

// "&", "<", ">", the quotation mark and the apostrophe as entities; everything else as is.
std::string html_escape(std::string_view text);

// The plain-text fragment: the escaped text inside a pre, nothing added around it.
std::string plain_text_html(std::string_view text);

// The largest file that is read for the viewer or the editor. The web view takes about a second
// and a half and, for Markdown, over a hundred bytes of memory per byte of the file to lay a
// document out; above this size a window would stay blank for half a minute or more and use
// gigabytes.
inline constexpr std::uint64_t kMaxOpenFileBytes = std::uint64_t{16} << 20;

// A size for people: "900 bytes", "512 KiB", "1.5 GiB", "1 TiB".
std::string human_size(std::uint64_t bytes);

// The whole file as UTF-8 text, or "Failed to read file: " + the system's cause. A file larger
// than kMaxOpenFileBytes is refused from its size, before any of it is read.
std::expected<std::string, std::string> read_text_file(const std::string& path);

}  // namespace tarnwick
