/*
 * Tests file watching on a host fixture. start_file_watcher and stop_file_watcher keep, for each
 * path, a list of subscribed window labels and one watcher, one change sender and one debounce
 * task, and the tests read these through the FileWatchers maps. A change is announced as a
 * "file-changed" event with a null payload to each subscribed window that is still open, only
 * after a quiet time, and each announcement also empties the render cache. The tests drive real
 * writes, renames and deletes and observe timing with sleeps and eventually. break_lock cases
 * check the error text and what stays registered, and the last test checks on_watch_event's filter
 * on its own.
 */
#include "file_watching.hpp"

#include <algorithm>

#include "host_fixture.hpp"
#include "render_cache.hpp"
#include "render_commands.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::HostTest;
namespace fs = std::filesystem;

// The event as events_of formats it: name, colon, payload.
const std::string kChanged = "file-changed:null";

class FileWatching : public HostTest {
 protected:
  void start(const std::string& path, const std::string& label) {
    auto r = start_file_watcher(handle(), path, label);
    // A failed start ends only this helper, with the error shown.
    ASSERT_TRUE(r.has_value()) << r.error();
  }

  template <class Map>
  static std::size_t entries(platform::Guarded<Map>& guarded) {
    // A lock that cannot be taken reads as an empty map.
    auto locked = guarded.lock();
    return locked ? (*locked)->size() : 0;
  }

  // Returns a copy of the labels in subscription order; empty when the path is unknown or the lock
  // is broken.
  std::vector<std::string> subscribers_of(const std::string& path) {
    auto locked = watchers_->subscribers->lock();
    if (!locked) return {};
    auto it = (*locked)->find(path);
    return it == (*locked)->end() ? std::vector<std::string>{} : it->second;
  }

  std::size_t changed_count(const std::string& label) const {
    auto events = events_of(label);
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), kChanged));
  }

  std::size_t cached_entries() {
    auto cache = state_->render_cache->lock();
    return cache ? (*cache)->size() : 0;
  }

  void append(const std::string& path, const std::string& text) {
    // The temporary stream flushes and closes at the end of the statement, so the write is on disk
    // before the next step.
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
};

TEST_F(FileWatching, TwoWindowsShareOneWatchAndHearOneAnnouncementPerBurst) {
  auto path = write_file("a.md", "# a\n");
  open_window("viewer-1");
  open_window("viewer-2");
  start(path, "viewer-1");
  start(path, "viewer-2");
  // A label already subscribed to the path is not added twice.
  start(path, "viewer-1");  // repeating changes nothing
  EXPECT_EQ(subscribers_of(path), (std::vector<std::string>{"viewer-1", "viewer-2"}));
  EXPECT_EQ(entries(*watchers_->watchers), 1u);
  EXPECT_EQ(entries(*watchers_->change_senders), 1u);
  EXPECT_EQ(entries(*watchers_->debounce_tasks), 1u);

  // Writes 40 ms apart keep restarting the quiet time, so the whole burst should produce one
  // announcement.
  for (int i = 0; i < 4; ++i) {
    append(path, "more\n");
    std::this_thread::sleep_for(40ms);
  }
  append(path, "last\n");
  auto last_write = std::chrono::steady_clock::now();
  // Nothing can be announced sooner than the quiet time after the last notification.
  std::this_thread::sleep_until(last_write + 120ms);
  EXPECT_EQ(changed_count("viewer-1"), 0u);
  ASSERT_TRUE(eventually([&] { return changed_count("viewer-1") >= 1 && changed_count("viewer-2") >= 1; }));
  // The announcement came no sooner than kFileChangeQuiet after the last write.
  EXPECT_GE(std::chrono::steady_clock::now() - last_write, kFileChangeQuiet);
  // The long wait gives any second announcement for the same burst time to arrive.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(changed_count("viewer-1"), 1u);
  EXPECT_EQ(changed_count("viewer-2"), 1u);
}

TEST_F(FileWatching, ASaveByRenameAnnouncesAndADeleteDoesNot) {
  auto path = write_file("a.md", "# a\n");
  open_window("viewer");
  start(path, "viewer");

  write_file("a.md.tmp", "# replaced\n");
  // Replacing the file by rename counts as a change to the watched path.
  fs::rename(files() / "a.md.tmp", path);
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 1; }));

  fs::remove(path);
  // After the delete, the wait is long enough for an announcement to appear; none may.
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(changed_count("viewer"), 1u);
}

TEST_F(FileWatching, AnnouncementDropsTheCachedRenderings) {
  auto path = write_file("a.txt", "one");
  open_window("viewer");
  // Rendering once leaves exactly one cached entry for the announcement to clear.
  ASSERT_TRUE(run(render_file_to_html(handle(), path, "light")).has_value());
  ASSERT_EQ(cached_entries(), 1u);
  start(path, "viewer");
  append(path, "two");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 1; }));
  EXPECT_EQ(cached_entries(), 0u);
}

TEST_F(FileWatching, ClosingTheLastWindowDuringTheQuietTimeSendsNothing) {
  auto path = write_file("a.txt", "one");
  open_window("viewer");
  ASSERT_TRUE(run(render_file_to_html(handle(), path, "light")).has_value());
  start(path, "viewer");
  append(path, "two");
  // Wait for the notification to reach the loop, well inside the quiet time.
  std::this_thread::sleep_for(100ms);
  // Stopping the only subscriber releases all four per-path entries at once.
  ASSERT_TRUE(stop_file_watcher(handle(), "viewer").has_value());
  EXPECT_EQ(entries(*watchers_->watchers), 0u);
  EXPECT_EQ(entries(*watchers_->change_senders), 0u);
  EXPECT_EQ(entries(*watchers_->debounce_tasks), 0u);
  EXPECT_EQ(entries(*watchers_->subscribers), 0u);
  // The pending announcement still runs: it drops the renderings and finds nobody to tell.
  EXPECT_TRUE(eventually([&] { return cached_entries() == 0; }));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(changed_count("viewer"), 0u);
}

TEST_F(FileWatching, StoppingOneOfTwoViewersKeepsTheWatch) {
  auto path = write_file("a.md", "a");
  open_window("viewer-1");
  open_window("viewer-2");
  start(path, "viewer-1");
  start(path, "viewer-2");
  ASSERT_TRUE(stop_file_watcher(handle(), "viewer-1").has_value());
  EXPECT_EQ(subscribers_of(path), std::vector<std::string>{"viewer-2"});
  // The watch stays while one subscriber remains.
  EXPECT_EQ(entries(*watchers_->watchers), 1u);

  append(path, "b");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer-2") == 1; }));
  EXPECT_EQ(changed_count("viewer-1"), 0u);

  ASSERT_TRUE(stop_file_watcher(handle(), "viewer-2").has_value());
  EXPECT_EQ(entries(*watchers_->watchers), 0u);
  EXPECT_EQ(entries(*watchers_->debounce_tasks), 0u);
  // Stopping a label that never watched anything succeeds.
  EXPECT_TRUE(stop_file_watcher(handle(), "never-watched").has_value());
}

TEST_F(FileWatching, AWindowHearsEveryFileItHasWatched) {
  auto a = write_file("a.md", "a");
  auto b = write_file("b.md", "b");
  open_window("viewer");
  start(a, "viewer");
  start(b, "viewer");
  // Each path has its own watch, so each file's change is announced separately.
  append(a, "1");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 1; }));
  append(b, "2");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 2; }));
}

TEST_F(FileWatching, AMissingFileStaysSubscribedAndIsWatchedOnceItExists) {
  auto path = (files() / "later.md").string();
  open_window("viewer");
  auto r = start_file_watcher(handle(), path, "viewer");
  // The label is subscribed before the watch is attempted, so a failed watch keeps the
  // subscription.
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Failed to watch file: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("Failed to watch file: ").size());
  EXPECT_EQ(subscribers_of(path), std::vector<std::string>{"viewer"});
  EXPECT_EQ(entries(*watchers_->watchers), 0u);

  write_file("later.md", "now");
  // Once the file exists, starting again creates the watcher without adding the label a second
  // time.
  start(path, "viewer");
  EXPECT_EQ(entries(*watchers_->watchers), 1u);
  append(path, "more");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 1; }));
}

TEST_F(FileWatching, AClosedWindowIsSkipped) {
  auto path = write_file("a.md", "a");
  open_window("gone");
  open_window("viewer");
  start(path, "gone");
  start(path, "viewer");
  backend_->user_close("gone");
  ASSERT_FALSE(handle().find_window("gone").has_value());
  append(path, "b");
  ASSERT_TRUE(eventually([&] { return changed_count("viewer") == 1; }));
  // The closed window is not sent the event, but its label stays in the list.
  EXPECT_EQ(subscribers_of(path), (std::vector<std::string>{"gone", "viewer"}));  // skipped, not removed
}

// The viewer asks for its watch as a task; the user may have closed it before the task runs.
TEST_F(FileWatching, AStartForAWindowThatIsGoneLeavesNoWatch) {
  auto path = write_file("a.md", "a");
  open_window("closed");
  open_window("viewer");
  start(path, "viewer");
  backend_->user_close("closed");
  ASSERT_FALSE(handle().find_window("closed").has_value());
  for (const char* label : {"closed", "never-opened"}) {
    SCOPED_TRACE(label);
    start(path, label);
    // A label with no open window is not subscribed, whether it was closed or never opened.
    EXPECT_EQ(subscribers_of(path), std::vector<std::string>{"viewer"});
  }
  auto other = write_file("b.md", "b");
  start(other, "closed");
  EXPECT_EQ(subscribers_of(other), std::vector<std::string>{});
  // Only the first path has entries; the start for the closed label on the second path created
  // nothing.
  EXPECT_EQ(entries(*watchers_->subscribers), 1u);
  EXPECT_EQ(entries(*watchers_->watchers), 1u);
  EXPECT_EQ(entries(*watchers_->change_senders), 1u);
  EXPECT_EQ(entries(*watchers_->debounce_tasks), 1u);
  // Closing the last viewer then releases everything.
  ASSERT_TRUE(stop_file_watcher(handle(), "viewer").has_value());
  EXPECT_EQ(entries(*watchers_->watchers), 0u);
}

TEST_F(FileWatching, ABrokenSubscriberLockIsReported) {
  auto path = write_file("a.md", "a");
  break_lock(*watchers_->subscribers);
  auto started = start_file_watcher(handle(), path, "viewer");
  ASSERT_FALSE(started.has_value());
  // With the subscriber map unusable, both start and stop fail with the lock's text, and no
  // watcher is created.
  EXPECT_EQ(started.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(entries(*watchers_->watchers), 0u);
  auto stopped = stop_file_watcher(handle(), "viewer");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "poisoned lock: another task failed inside");
}

TEST_F(FileWatching, ABrokenWatcherLockLeavesTheLabelSubscribed) {
  auto path = write_file("a.md", "a");
  open_window("viewer");
  break_lock(*watchers_->watchers);
  auto started = start_file_watcher(handle(), path, "viewer");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "poisoned lock: another task failed inside");
  // Subscription happens before the watcher map is touched, so the label is already recorded when
  // the second lock fails.
  EXPECT_EQ(subscribers_of(path), std::vector<std::string>{"viewer"});
  // Releasing skips the broken map but still clears the others.
  EXPECT_TRUE(stop_file_watcher(handle(), "viewer").has_value());
  // Stop skips the broken watcher map but still removes the label from the subscribers.
  EXPECT_EQ(entries(*watchers_->subscribers), 0u);
}

TEST(OnWatchEvent, OnlyModificationsAreSent) {
  using Kind = platform::WatchEvent::Kind;
  using Detail = platform::WatchEvent::ModifyDetail;
  // Every kind of modification, whatever its detail, sends true; other kinds and error
  // notifications send nothing.
  const std::pair<platform::WatchNotification, bool> cases[] = {
      {platform::WatchEvent{Kind::Modify, Detail::Content, {}}, true},
      {platform::WatchEvent{Kind::Modify, Detail::Metadata, {}}, true},
      {platform::WatchEvent{Kind::Modify, Detail::Name, {}}, true},
      {platform::WatchEvent{Kind::Modify, Detail::None, {}}, true},
      {platform::WatchEvent{Kind::Create, Detail::None, {}}, false},
      {platform::WatchEvent{Kind::Remove, Detail::None, {}}, false},
      {platform::WatchEvent{Kind::Access, Detail::None, {}}, false},
      {platform::WatchEvent{Kind::Other, Detail::None, {}}, false},
      {std::unexpected(std::string("events were dropped")), false},
  };
  for (const auto& [notification, sends] : cases) {
    // A fresh channel for each case keeps one case's message from being read by the next; try_recv
    // gives nullopt when nothing was sent.
    auto channel = platform::unbounded_channel();
    on_watch_event(notification, channel.sender);
    EXPECT_EQ(channel.receiver.try_recv(), sends ? std::optional<bool>(true) : std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick
