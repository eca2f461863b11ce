#include "file_text.hpp"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/io_error.hpp>
#include <platform/unique_fd.hpp>
#include <tarnwick/html_escape.hpp>
#include <tarnwick/utf8.hpp>

namespace tarnwick {

std::string_view path_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

FileKind file_kind_for_path(std::string_view path) {
  // ASCII lower-casing decides the same as Unicode lower-casing here: no other character
  // lower-cases to a letter of "json", "yaml", "yml" or "txt".
  std::string ext(path_extension(path));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "json") return FileKind::json;
  if (ext == "yaml" || ext == "yml") return FileKind::yaml;
  if (ext == "txt") return FileKind::plain_text;
  return FileKind::markdown;
}

std::string html_escape(std::string_view text) { return html_escaped(text, html_plain_text_escapes); }

std::string plain_text_html(std::string_view text) {
  constexpr std::string_view open = R"(<div class="markdown-body"><pre class="plain-text">)";
  constexpr std::string_view close = "</pre></div>";
  std::string out;
  out.reserve(open.size() + text.size() + close.size());
  out += open;
  append_html_escaped(out, text, html_plain_text_escapes);
  out += close;
  return out;
}

std::string human_size(std::uint64_t bytes) {
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  int shift = 10;
  while (shift < 60 && (bytes >> (shift + 10)) > 0) shift += 10;
  // One decimal, cut rather than rounded, and left out when it is zero.
  const std::uint64_t tenth = ((bytes >> (shift - 10)) & 1023) * 10 / 1024;
  std::string out = std::to_string(bytes >> shift);
  if (tenth) out.append(".").append(std::to_string(tenth));
  return out + " " + units[shift / 10 - 1];
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto fail = [](int err) { return std::unexpected("Failed to read file: " + platform::io_error_text(err)); };
  // Only regular files are read: opening a pipe waits for a writer, reading a device may never
  // end, and opening some devices acts on them. A folder fails below as its read does. The
  // file is checked before it is opened and again once open, opened without waiting, in case
  // it was replaced in between.
  auto special = [](const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); };
  if (struct stat before {}; ::stat(path.c_str(), &before) == 0 && special(before))
    return std::unexpected(std::string("Failed to read file: not a regular file"));
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (special(st)) return std::unexpected(std::string("Failed to read file: not a regular file"));
  if (const auto size = static_cast<std::uint64_t>(st.st_size); size > kMaxOpenFileBytes)
    return std::unexpected("Failed to read file: the file is " + human_size(size) + " (" + std::to_string(size) +
                           " bytes), larger than the " + human_size(kMaxOpenFileBytes) + " (" +
                           std::to_string(kMaxOpenFileBytes) + " bytes) that Tarnwick opens");
  // Network file systems may honour the flag on regular files; the read below should wait.
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  std::string text;
  try {
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (n == 0) break;
      // A file that grew past the limit while it was read is refused as one that was that large.
      if (text.size() + static_cast<std::size_t>(n) > kMaxOpenFileBytes)
        return std::unexpected("Failed to read file: the file grew beyond the " + human_size(kMaxOpenFileBytes) +
                               " (" + std::to_string(kMaxOpenFileBytes) + " bytes) that Tarnwick opens");
      text.append(buf, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Failed to read file: out of memory"));
  }
  fd.reset();
  if (!is_valid_utf8(text)) return std::unexpected(std::string("Failed to read file: stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tarnwick
