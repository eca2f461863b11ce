/*
 * Turns each broadcast request into one framework emit to all windows, with the payload rendered
 * as JSON text.
 */
#include "broadcasts.hpp"

namespace tarnwick {
namespace {

// Passes the framework's error text through behind the command's own prefix, so callers see a
// single readable line.
std::expected<void, std::string> emit(const platform::AppHandle& app, std::string_view event,
                                      const platform::JsonText& payload, std::string_view error_prefix) {
  auto sent = app.emit_to_all(event, payload);
  if (!sent) return std::unexpected(std::string(error_prefix) + sent.error());
  return {};
}

}  // namespace

std::expected<void, std::string> broadcast_theme_change(const platform::AppHandle& app, std::string_view theme) {
  return emit(app, kThemeChangedEvent, platform::JsonText::string(theme), "Failed to broadcast theme change: ");
}

std::expected<void, std::string> broadcast_scroll_sync(const platform::AppHandle& app,
                                                       const ScrollSyncPayload& payload) {
  // The payload is encoded again from its decoded form, so pages receive the writer's output
  // rather than the request text.
  return emit(app, kScrollSyncEvent, platform::JsonText{encode_scroll_sync_payload(payload)},
              "Failed to broadcast scroll sync: ");
}

std::expected<void, std::string> broadcast_scroll_link(const platform::AppHandle& app, bool enabled) {
  return emit(app, kScrollLinkChangedEvent, platform::JsonText{enabled ? "true" : "false"},
              "Failed to broadcast scroll-link: ");
}

}  // namespace tarnwick
