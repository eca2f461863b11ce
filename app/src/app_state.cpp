/*
 * Builds the shared state objects. Each member of AppState and FileWatchers starts as its own
 * newly allocated, lock-guarded value, and the render cache's key gets a hash that agrees with its
 * equality.
 */
#include "app_state.hpp"

#include <functional>

namespace tarnwick {

// Folds all five key fields into one value. These are the same fields the defaulted operator==
// compares, so equal keys always hash alike. Each mix step blends in shifted copies of the running
// hash before the xor, so the order of the fields affects the result.
std::size_t RenderCacheKeyHash::operator()(const RenderCacheKey& key) const noexcept {
  std::size_t h = std::hash<std::string>{}(key.path);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::uint64_t>{}(key.file_size));
  mix(std::hash<std::string>{}(key.theme));
  mix(std::hash<std::uint64_t>{}(key.modified_secs));
  mix(std::hash<std::uint32_t>{}(key.modified_nanos));
  return h;
}

// Constructs the value in place inside a new shared Guarded, so every state member is reached
// through a shared pointer to its own lock.
template <class T, class... Args>
static SharedGuarded<T> make_guarded(Args&&... args) {
  return std::make_shared<platform::Guarded<T>>(std::in_place, std::forward<Args>(args)...);
}

AppState::AppState()
    : opened_files(make_guarded<std::vector<std::string>>()),
      open_windows(make_guarded<std::unordered_map<std::string, std::string>>()),
      setup_complete(make_guarded<bool>(false)),
      pending_size_saves(make_guarded<std::unordered_map<std::string, platform::JoinHandle<void>>>()),
      window_sizes(make_guarded<std::unordered_map<std::string, WindowSize>>()),
      render_cache(make_guarded<RenderCache>(kRenderCacheCapacity)) {}

FileWatchers::FileWatchers()
    : watchers(make_guarded<std::unordered_map<std::string, std::unique_ptr<platform::FileWatcher>>>()),
      change_senders(make_guarded<std::unordered_map<std::string, platform::UnboundedSender>>()),
      debounce_tasks(make_guarded<std::unordered_map<std::string, platform::JoinHandle<void>>>()),
      subscribers(make_guarded<std::unordered_map<std::string, std::vector<std::string>>>()) {}

}  // namespace tarnwick
