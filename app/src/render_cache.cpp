/*
 * Keys cached renderings by path, theme, size and modification time, and drops a path's entries
 * from the shared AppState cache. An edited file gets a new key and misses on its own;
 * invalidation removes its entries eagerly.
 */
#include "render_cache.hpp"

#include <sys/stat.h>

#include <platform/io_error.hpp>

namespace tarnwick {

std::expected<RenderCacheKey, std::string> render_cache_key(std::string path, std::string theme) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("Failed to stat file: " + platform::last_io_error_text());
  RenderCacheKey key;
  key.path = std::move(path);
  key.theme = std::move(theme);
  key.file_size = static_cast<std::uint64_t>(st.st_size);
  // A time before the epoch is stored as 0, so the unsigned field cannot wrap.
  key.modified_secs = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  key.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return key;
}

void invalidate_render_cache(const platform::AppHandle& app, std::string_view path) {
  auto state = app.try_state<AppState>();
  // No registered state, or a failed lock below, makes this a silent no-op.
  if (!state) return;
  auto cache = state->render_cache->lock();
  if (!cache) return;
  // Matching keys are collected before any pop, so the cache is not changed while it is scanned.
  auto keys = (*cache)->keys_where([path](const RenderCacheKey& k) { return k.path == path; });
  for (const auto& k : keys) (*cache)->pop(k);
}

}  // namespace tarnwick
