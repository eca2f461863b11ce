#include "file_watching.hpp"

#include <algorithm>
#include <vector>

#include "app_state.hpp"
#include "render_cache.hpp"

namespace tarnwick {
namespace {

std::unexpected<std::string> broken_lock() { return std::unexpected(std::string(platform::kPoisonedLockText)); }

}  // namespace

void on_watch_event(const platform::WatchNotification& notification, const platform::UnboundedSender& sender) {
  if (!notification || notification->kind != platform::WatchEvent::Kind::Modify) return;
  (void)sender.send();  // a closed channel means the watch is being released
}

std::expected<void, std::string> start_file_watcher(const platform::AppHandle& app, const std::string& file_path,
                                                    const std::string& window_label) {
  auto registry = app.try_state<FileWatchers>();
  if (!registry) return std::unexpected(std::string("File watchers are not set up"));

  {
    auto subscribers = registry->subscribers->lock();
    if (!subscribers) return broken_lock();
    auto& labels = (**subscribers)[file_path];
    if (std::find(labels.begin(), labels.end(), window_label) == labels.end()) labels.push_back(window_label);
  }
  // A window's close request releases its watches before the window goes. A start that runs
  // after that would leave a label that nothing releases, and its watch would live until exit;
  // looked at after the subscription, a close that comes later still finds the label.
  if (!app.find_window(window_label)) return stop_file_watcher(app, window_label);
  {
    auto watchers = registry->watchers->lock();
    if (!watchers) return broken_lock();
    if ((*watchers)->contains(file_path)) return {};
  }

  auto channel = platform::unbounded_channel();
  auto watcher = platform::create_file_watcher(
      [sender = channel.sender](const platform::WatchNotification& n) { on_watch_event(n, sender); });
  if (!watcher) return std::unexpected("Failed to create watcher: " + watcher.error());
  if (auto watched = (*watcher)->watch_path(file_path); !watched)
    return std::unexpected("Failed to watch file: " + watched.error());

  {
    auto watchers = registry->watchers->lock();
    if (!watchers) return broken_lock();
    (**watchers)[file_path] = std::move(*watcher);
  }
  {
    auto senders = registry->change_senders->lock();
    if (!senders) return broken_lock();
    (**senders)[file_path] = std::move(channel.sender);
  }
  auto loop = app.runtime().spawn(file_change_debounce_loop(app, file_path, std::move(channel.receiver)));
  {
    // A broken lock drops the new loop's handle, which leaves the loop running.
    auto tasks = registry->debounce_tasks->lock();
    if (!tasks) return broken_lock();
    // A replaced loop's handle is dropped, not aborted: that loop ends when its channel closes.
    (**tasks)[file_path] = std::move(loop);
  }
  return {};
}

std::expected<void, std::string> stop_file_watcher(const platform::AppHandle& app, const std::string& window_label) {
  auto registry = app.try_state<FileWatchers>();
  if (!registry) return {};

  std::vector<std::string> released;
  {
    auto subscribers = registry->subscribers->lock();
    if (!subscribers) return broken_lock();
    for (auto it = (*subscribers)->begin(); it != (*subscribers)->end();) {
      std::erase(it->second, window_label);
      if (it->second.empty()) {
        released.push_back(it->first);
        it = (*subscribers)->erase(it);
      } else {
        ++it;
      }
    }
  }

  // Each step takes its lock alone; a broken lock skips that step only.
  for (const auto& path : released) {
    if (auto watchers = registry->watchers->lock()) (*watchers)->erase(path);
    // With the watcher's own sender gone as well, the channel closes and the loop ends.
    if (auto senders = registry->change_senders->lock()) (*senders)->erase(path);
    if (auto tasks = registry->debounce_tasks->lock()) {
      if (auto node = (*tasks)->extract(path)) node.mapped().abort();
    }
  }
  return {};
}

platform::Task<void> file_change_debounce_loop(platform::AppHandle app, std::string path,
                                               platform::UnboundedReceiver receiver) {
  platform::JoinHandle<void> pending;
  // The await sits in its own statement: g++ 12 miscompiles a co_await in a loop condition.
  for (;;) {
    const bool more = co_await receiver.recv();
    if (!more) break;
    pending.abort();
    pending = app.runtime().spawn(announce_file_change(app, path));
  }
  // Closed: `pending` is dropped without abort, so an announcement already under way still runs.
}

platform::Task<void> announce_file_change(platform::AppHandle app, std::string path) {
  co_await platform::sleep_for(kFileChangeQuiet);
  invalidate_render_cache(app, path);

  auto registry = app.try_state<FileWatchers>();
  if (!registry) co_return;
  // The labels are copied out and the lock released before any window is looked up: a window
  // operation may wait for the main thread, which may itself be waiting for this lock in
  // stop_file_watcher.
  std::vector<std::string> labels;
  {
    auto subscribers = registry->subscribers->lock();
    if (!subscribers) co_return;
    auto it = (*subscribers)->find(path);
    if (it == (*subscribers)->end()) co_return;
    labels = it->second;
  }
  for (const auto& label : labels) {
    if (!app.find_window(label)) continue;
    (void)app.emit_to_window(label, kFileChangedEvent, platform::JsonText::null());
  }
}

}  // namespace tarnwick
