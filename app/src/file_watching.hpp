// Watching the files that viewers show: one watch per path text however many windows show
// it, a burst of change notifications folded into one announcement, and "file-changed" sent
// to each window that watches the file.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include <platform/app.hpp>
#include <platform/watch.hpp>

namespace tarnwick {

// How long a file must stay quiet before its change is announced.
inline constexpr std::chrono::milliseconds kFileChangeQuiet{250};
inline constexpr std::string_view kFileChangedEvent = "file-changed";

// Subscribes the window to the path and, when the path has no watch yet, sets one up. Runs
// on a runtime worker. The label stays subscribed even when setting up the watch fails, so
// the next call for the path tries again. A label of no open window (one closed before the
// task ran) is not subscribed.
std::expected<void, std::string> start_file_watcher(const platform::AppHandle& app, const std::string& file_path,
                                                    const std::string& window_label);

// Removes the label from every path; a path left without subscribers loses its watcher, its
// channel and its debounce loop. Answers success also when the label watched nothing.
std::expected<void, std::string> stop_file_watcher(const platform::AppHandle& app, const std::string& window_label);

// The watcher callback: a modification of any detail becomes one message; everything else,
// error reports included, is dropped.
void on_watch_event(const platform::WatchNotification& notification, const platform::UnboundedSender& sender);

// One per watched path: each message restarts the pending announcement. When the channel
// closes, a pending announcement is left to run once.
platform::Task<void> file_change_debounce_loop(platform::AppHandle app, std::string path,
                                               platform::UnboundedReceiver receiver);

// Waits out the quiet time, drops the path's cached renderings and tells each open window
// subscribed to the path.
platform::Task<void> announce_file_change(platform::AppHandle app, std::string path);

}  // namespace tarnwick
