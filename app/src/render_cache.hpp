// The key of a file's cached rendering, and the dropping of a file's cached renderings when
// it changes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <platform/app.hpp>

#include "app_state.hpp"

namespace tarnwick {

// The size and the modification time to the nanosecond that, with the path and theme, key a
// rendering; or "Failed to stat file: " + cause.
std::expected<RenderCacheKey, std::string> render_cache_key(std::string path, std::string theme);

// Drops every cached rendering of this exact path text, whatever its theme, size and time.
void invalidate_render_cache(const platform::AppHandle& app, std::string_view path);

}  // namespace tarnwick
