// The host's shared state. One AppState and one FileWatchers live for the whole process in the
// framework's state registry; every member has its own lock, and a path takes them one at a
// time (the state dump alone holds opened_files, open_windows and setup_complete together, in
// that order).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <platform/lock.hpp>
#include <platform/runtime.hpp>
#include <platform/watch.hpp>

#include "lru_cache.hpp"

namespace tarnwick {

struct RenderCacheKey {
  std::string path;  // exactly as the page passed it
  std::uint64_t file_size = 0;
  std::string theme;
  std::uint64_t modified_secs = 0;  // whole seconds since the Unix epoch, 0 before it
  // The fraction of that second: two saves of the same size within one second differ here.
  std::uint32_t modified_nanos = 0;

  bool operator==(const RenderCacheKey&) const = default;
};

struct RenderCacheKeyHash {
  std::size_t operator()(const RenderCacheKey& key) const noexcept;
};

inline constexpr std::size_t kRenderCacheCapacity = 50;
using RenderCache = LruCache<RenderCacheKey, std::string, RenderCacheKeyHash>;

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

template <class T>
using SharedGuarded = std::shared_ptr<platform::Guarded<T>>;

struct AppState {
  SharedGuarded<std::vector<std::string>> opened_files;
  SharedGuarded<std::unordered_map<std::string, std::string>> open_windows;  // file path -> viewer label
  SharedGuarded<bool> setup_complete;
  SharedGuarded<std::unordered_map<std::string, platform::JoinHandle<void>>> pending_size_saves;
  SharedGuarded<std::unordered_map<std::string, WindowSize>> window_sizes;  // label -> logical size
  SharedGuarded<RenderCache> render_cache;

  AppState();
};

// The file-watch registry, keyed by the path text exactly as the page passed it.
struct FileWatchers {
  SharedGuarded<std::unordered_map<std::string, std::unique_ptr<platform::FileWatcher>>> watchers;
  SharedGuarded<std::unordered_map<std::string, platform::UnboundedSender>> change_senders;
  SharedGuarded<std::unordered_map<std::string, platform::JoinHandle<void>>> debounce_tasks;
  // Window labels per path, each once, in the order of their first subscription.
  SharedGuarded<std::unordered_map<std::string, std::vector<std::string>>> subscribers;

  FileWatchers();
};

}  // namespace tarnwick
