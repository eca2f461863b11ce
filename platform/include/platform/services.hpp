// The dialog and opener services that the platform provides to the host.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.hpp"

namespace platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenFileOptions {
  std::vector<FileFilter> filters;  // offered in this order
  std::optional<std::string> title;
};

class Dialog {
 public:
  virtual ~Dialog() = default;
  // Shows the open-file dialog without blocking the caller; `done` gets the chosen path as text
  // (sequences that are not valid Unicode replaced by U+FFFD), or nothing when cancelled. It is
  // called exactly once, on any thread.
  virtual void open_file(OpenFileOptions options, std::function<void(std::optional<std::string>)> done) = 0;
  // A message box that returns at once (the page's alert).
  virtual void message(std::string title, std::string text) = 0;
};

// Shows the dialog and waits inside a task for the choice.
Task<std::optional<std::string>> pick_file(Dialog& dialog, OpenFileOptions options);

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the address with the system's default handler.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

// Whole-text patterns where "*" matches any run of characters, case-sensitive. Refuses with
// "Not allowed to open url " + url when no pattern matches.
std::expected<void, std::string> check_url_scope(std::string_view url, const std::vector<std::string>& patterns);
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace platform
