// File-change notification. Each watcher has its own notification thread, on which the
// callback runs. On Linux a file is watched through its parent folder, filtered by name, so a
// save that writes a temporary file and renames it over the original is seen as a change.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct WatchEvent {
  enum class Kind { Modify, Create, Remove, Access, Other };
  enum class ModifyDetail { None, Content, Metadata, Name };
  Kind kind = Kind::Other;
  ModifyDetail detail = ModifyDetail::None;  // only for Modify
  std::vector<std::filesystem::path> paths;
};

// An event, or an error report (for example when the system dropped events).
using WatchNotification = std::expected<WatchEvent, std::string>;
using WatchCallback = std::function<void(const WatchNotification&)>;

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Starts notifications for `path` (not recursive). Fails with an error text, for example for a
  // path that does not exist.
  virtual std::expected<void, std::string> watch_path(const std::filesystem::path& path) = 0;
  virtual std::expected<void, std::string> unwatch_path(const std::filesystem::path& path) = 0;
};

// Destroying the watcher ends its thread without waiting for it and releases the callback with
// everything the callback owns (at once, or right after a call that is running at that moment).
std::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(WatchCallback callback);

}  // namespace platform
