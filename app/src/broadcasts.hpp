// The three commands that turn one page's request into an event for every window, the
// sender's own included. The host filters nothing; each page decides what applies to it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <platform/app.hpp>

#include "records.hpp"

namespace tarnwick {

inline constexpr std::string_view kThemeChangedEvent = "theme-changed";
inline constexpr std::string_view kScrollSyncEvent = "scroll-sync";
inline constexpr std::string_view kScrollLinkChangedEvent = "scroll-link-changed";

// Sends the theme text exactly as received, named theme or not. Error:
// "Failed to broadcast theme change: " + the framework's text.
std::expected<void, std::string> broadcast_theme_change(const platform::AppHandle& app, std::string_view theme);

// Sends the payload as its writer writes it again. Error: "Failed to broadcast scroll sync: " + cause.
std::expected<void, std::string> broadcast_scroll_sync(const platform::AppHandle& app,
                                                       const ScrollSyncPayload& payload);

// Error: "Failed to broadcast scroll-link: " + cause.
std::expected<void, std::string> broadcast_scroll_link(const platform::AppHandle& app, bool enabled);

}  // namespace tarnwick
