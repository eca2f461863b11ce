/*
 * Exercises platform::FileWatcher on a single watched file in a fresh temporary folder. A
 * Recorder's callback, run on the watcher's thread, stores each event or error under a mutex, and
 * the test thread waits up to 10 s for an event of a given kind and detail. The tests cover which
 * changes map to which events, filtering of other paths, errors from watch_path, a burst of
 * writes, and releasing the callback once the watcher is dropped.
 */
#include "platform/watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::WatchEvent;

namespace {

// Collects what the callback sees, and lets the test wait for a matching event. The callback owns
// its share, since a call that is running when the watcher is dropped may still finish after.
struct Recorder : std::enable_shared_from_this<Recorder> {
  // Guards events and errors, which the watcher's thread writes and the test thread reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<WatchEvent> events;
  std::vector<std::string> errors;

  platform::WatchCallback callback() {
    // shared_from_this requires the Recorder to be owned by a shared_ptr already, so each test
    // creates it with make_shared.
    return [self = shared_from_this()](const platform::WatchNotification& n) {
      std::lock_guard lock(self->mutex);
      // A notification holds either an event or an error message; errors go to a separate list.
      if (n)
        self->events.push_back(*n);
      else
        self->errors.push_back(n.error());
      self->cv.notify_all();
    };
  }
  bool wait_for(WatchEvent::Kind kind, std::optional<WatchEvent::ModifyDetail> detail = std::nullopt) {
    std::unique_lock lock(mutex);
    // The predicate scans every recorded event, so one that arrived before the wait began still
    // counts; after 10 s without a match it returns false.
    return cv.wait_for(lock, 10s, [&] {
      for (const auto& e : events)
        if (e.kind == kind && (!detail || e.detail == *detail)) return true;
      return false;
    });
  }
  std::vector<WatchEvent> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Only events are cleared, not errors.
  void clear() {
    std::lock_guard lock(mutex);
    events.clear();
  }
};

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "doc.md";
    std::ofstream(file_) << "# one\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::unique_ptr<platform::FileWatcher> watch(Recorder& rec) {
    auto w = platform::create_file_watcher(rec.callback());
    EXPECT_TRUE(w) << w.error();
    // Only file_ is watched, not its folder.
    auto ok = (*w)->watch_path(file_);
    EXPECT_TRUE(ok) << ok.error();
    return std::move(*w);
  }
  fs::path dir_;
  fs::path file_;
};

TEST_F(WatchTest, WriteChmodAndRenameOntoTheNameAreModifications) {
  auto shared = std::make_shared<Recorder>();
  Recorder& rec = *shared;
  auto w = watch(rec);

  // Appending to the file changes its content; the next two steps change its permissions
  // (Metadata) and its name (Name).
  std::ofstream(file_, std::ios::app) << "more\n";
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Modify, WatchEvent::ModifyDetail::Content));

  fs::permissions(file_, fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Modify, WatchEvent::ModifyDetail::Metadata));

  // An editor's atomic save: write a temporary file, rename it over the original.
  const fs::path temp = dir_ / ".doc.md.swp";
  std::ofstream(temp) << "# two\n";
  // rename replaces the watched path with a new file, and this must be reported as a Modify of
  // file_ with Name detail, not as a removal.
  fs::rename(temp, file_);
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Modify, WatchEvent::ModifyDetail::Name));

  // Every event must name only file_, so none of the temporary file's events may get through.
  for (const auto& e : rec.snapshot()) {
    ASSERT_EQ(e.paths.size(), 1u);
    EXPECT_EQ(e.paths[0], file_) << "events of the temporary file must be filtered out";
  }
}

TEST_F(WatchTest, DeleteIsARemovalAndOtherFilesAreIgnored) {
  auto shared = std::make_shared<Recorder>();
  Recorder& rec = *shared;
  auto w = watch(rec);
  // Creating and deleting a sibling file must yield no events; the loop below checks every event
  // names file_.
  std::ofstream(dir_ / "other.md") << "x";
  fs::remove(dir_ / "other.md");
  fs::remove(file_);
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Remove));
  for (const auto& e : rec.snapshot()) EXPECT_EQ(e.paths.at(0), file_);
}

TEST_F(WatchTest, WatchingAMissingPathFails) {
  auto shared = std::make_shared<Recorder>();
  Recorder& rec = *shared;
  auto w = platform::create_file_watcher(rec.callback());
  ASSERT_TRUE(w);
  auto r = (*w)->watch_path(dir_ / "missing.md");
  ASSERT_FALSE(r);
  // Error text is the system message followed by the numeric code in parentheses.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(WatchTest, ABurstOfWritesGivesEventsWithoutTrouble) {
  auto shared = std::make_shared<Recorder>();
  Recorder& rec = *shared;
  auto w = watch(rec);
  // Each iteration opens, appends and closes the file, giving a rapid flood of changes.
  for (int i = 0; i < 1000; ++i) std::ofstream(file_, std::ios::app) << i << "\n";
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Modify, WatchEvent::ModifyDetail::Content));
  // The watch is still working after the burst.
  rec.clear();
  std::ofstream(file_, std::ios::app) << "last\n";
  EXPECT_TRUE(rec.wait_for(WatchEvent::Kind::Modify, WatchEvent::ModifyDetail::Content));
}

// The callback owns a token; dropping the watcher must release it (the watcher's thread ends on
// its own), even while events keep arriving and a callback may be running.
TEST_F(WatchTest, DroppingTheWatcherWhileEventsArriveReleasesTheCallback) {
  for (int round = 0; round < 20; ++round) {
    auto token = std::make_shared<int>(round);
    std::weak_ptr<int> weak = token;
    std::atomic<int> calls{0};
    // The token is moved into the callback, making the callback its only owner; weak expires only
    // once the watcher has let go of the callback.
    auto w = platform::create_file_watcher([token = std::move(token), &calls](const platform::WatchNotification&) {
      ++calls;
      // The sleep makes each call last longer, so a call is more likely to be in progress at the
      // moment of the drop.
      std::this_thread::sleep_for(100us);
    });
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->watch_path(file_));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      while (writing) std::ofstream(file_, std::ios::app) << "x";
    });
    while (calls.load() == 0) std::this_thread::sleep_for(100us);
    // This resets the unique_ptr inside the expected, which destroys the watcher.
    w->reset();
    const int calls_at_drop = calls.load();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!weak.expired() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired()) << "round " << round << ": the callback was never released";
    std::this_thread::sleep_for(2ms);
    // One call already running at the drop may still finish and count, so at most one extra call
    // is allowed.
    EXPECT_LE(calls.load(), calls_at_drop + 1) << "the callback ran on after the watcher was dropped";
    // The writer stops only after the checks, so events keep arriving throughout the drop.
    writing = false;
    writer.join();
  }
}

}  // namespace
