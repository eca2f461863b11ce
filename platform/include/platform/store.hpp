// The key-value store: one JSON object per file in the application data folder. A store is
// opened once per process and shared; its file is read only at that first open.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarnwick/json.hpp>

namespace platform {

using JsonValue = tarnwick::json::Value;

class Store {
 public:
  // Opens the file's content; a missing, unreadable or malformed file, or one that does not
  // hold a JSON object, gives an empty store.
  explicit Store(std::filesystem::path file);

  std::optional<JsonValue> get(std::string_view key) const;
  void set(std::string key, JsonValue value);
  bool remove(std::string_view key);
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  void clear();
  // The whole content as one JSON object.
  JsonValue entries() const;

  // Writes the whole store at once, creating the folder when missing. The file is replaced
  // atomically (a temporary file in the same folder, flushed, then renamed over the old one), so
  // a crash or a full disk never leaves a half-written file. On failure the content in memory is
  // kept and the error text says why.
  std::expected<void, std::string> save() const;
  // Saves only when the content changed since it was read or last saved.
  std::expected<void, std::string> save_if_changed() const;

  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, JsonValue, std::less<>> values_;
  // Set by every change, cleared by a save that wrote the file.
  mutable bool changed_ = false;

  std::expected<void, std::string> save_locked() const;
};

// Every store that this process opened, by resolved file path.
class StoreCollection {
 public:
  // `data_dir` is the application data folder, or the text saying why it cannot be determined.
  explicit StoreCollection(std::expected<std::filesystem::path, std::string> data_dir);

  // A relative name is placed in the data folder; an absolute one is used as it is.
  std::expected<std::shared_ptr<Store>, std::string> open(std::string_view file_name);
  // Writes every open store that changed since its last save (a store that was only read keeps
  // its file as it is); the texts of the saves that failed.
  std::vector<std::string> save_all();

  const std::expected<std::filesystem::path, std::string>& data_dir() const { return data_dir_; }

 private:
  std::expected<std::filesystem::path, std::string> data_dir_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier> when XDG_DATA_HOME is unset,
// empty or relative.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

}  // namespace platform
