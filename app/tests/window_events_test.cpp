// Resizes and close requests on the headless backend.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_watching.hpp"
#include "windows_fixture.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::WindowsTest;

TEST_F(WindowsTest, ResizeRecordsLogicalSizeAndSavesItLater) {
  // The logical size is the physical size divided by the primary monitor's scale, rounded to
  // nearest with halves going up: 1001/2 = 500.5 gives 501 and 1000/1.5 = 666.7 gives 667. Without
  // a monitor the size is kept as it is. A result past the 32-bit range stays at 4294967295, as
  // 4294967295/0.5 shows.
  const struct {
    std::optional<double> scale;
    std::uint32_t w, h;
    WindowSize logical;
  } cases[] = {
      {2.0, 1001, 801, {501, 401}},
      {1.5, 1000, 3, {667, 2}},
      {std::nullopt, 1001, 801, {1001, 801}},
      {2.0, 0, 0, {0, 0}},
      {0.5, 4294967295u, 1, {4294967295u, 2}},
  };
  auto label = open_document_window(handle(), std::nullopt);
  for (const auto& c : cases) {
    backend_->set_primary_monitor(c.scale ? std::optional(platform::Monitor{"", {1920, 1080}, 0, 0, *c.scale})
                                          : std::nullopt);
    resize(*label, c.w, c.h);
    EXPECT_EQ(recorded_size(*label), c.logical) << c.w << "x" << c.h;
    // The store is written later by a delayed save, so it is polled until it holds the new pair.
    EXPECT_TRUE(eventually([&] {
      const auto p = stored_prefs();
      return p.window_width == c.logical.width && p.window_height == c.logical.height;
    })) << c.w << "x" << c.h;
  }
  // A zero size once saved counts as no stored size for the next viewer.
  backend_->set_primary_monitor(std::nullopt);
  resize(*label, 0, 0);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 0; }));
  auto next = open_document_window(handle(), std::nullopt);
  // A stored 0 by 0 falls back to the 900 by 800 default; with no monitor the height stays 800.
  EXPECT_EQ(backend_->window(*next)->spec.width, 900);
  EXPECT_EQ(backend_->window(*next)->spec.height, 800);
}

// The delayed save changes only the width and height in the store; the theme, font size and word
// wrap saved earlier remain.
TEST_F(WindowsTest, DelayedSaveKeepsTheOtherPreferences) {
  AppPreferences prefs;
  prefs.theme = "drac";
  prefs.font_size = 15;
  prefs.word_wrap = true;
  ASSERT_TRUE(save_preferences(handle(), prefs).has_value());
  auto label = open_document_window(handle(), std::nullopt);
  resize(*label, 1200, 700);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 1200; }));
  prefs.window_width = 1200;
  prefs.window_height = 700;
  // Comparing the whole struct shows that no other field was reset by the size save.
  EXPECT_EQ(stored_prefs(), prefs);
}

TEST_F(WindowsTest, BurstOfResizesIsSavedOnceWithTheLastSize) {
  auto label = open_document_window(handle(), std::nullopt);
  auto last = std::chrono::steady_clock::now();
  bool regular = true;  // every gap well inside the delay, so no save may run in between
  bool changed_early = false;
  for (std::uint32_t i = 0; i < 10; ++i) {
    resize(*label, 1000 + i, 700 + i);
    const auto now = std::chrono::steady_clock::now();
    // A gap over 350ms, as on a slow machine, turns the timing checks below off instead of failing
    // them.
    if (i > 0 && now - last > 350ms) regular = false;
    last = now;
    // Sample the store while the burst goes on.
    for (int k = 0; k < 10; ++k) {
      // Ten 10ms samples put roughly 100ms between resizes.
      std::this_thread::sleep_for(10ms);
      // 900 is the default width, so any other value means a save has already run during the
      // burst.
      if (stored_prefs().window_width != 900) changed_early = true;
    }
  }
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width != 900; }));
  const auto saved_at = std::chrono::steady_clock::now();
  // Only the last of the ten sizes, 1009 by 709, reaches the store.
  EXPECT_EQ(stored_prefs().window_width, 1009u);
  EXPECT_EQ(stored_prefs().window_height, 709u);
  if (regular) {
    EXPECT_FALSE(changed_early);
    // The save comes at least 440ms after the last resize, which shows that each resize restarts
    // the wait rather than the first one fixing the time.
    EXPECT_GE(saved_at - last, 440ms);
  }
}

// Resizing an editor window also updates the stored size, and the next viewer opens at that size.
TEST_F(WindowsTest, EditorResizeSetsTheNextViewerSize) {
  const std::string ed = editor();
  resize(ed, 1300, 900);
  ASSERT_TRUE(eventually([&] { return stored_prefs().window_width == 1300; }));
  auto viewer = open_document_window(handle(), "/notes/plan.md");
  EXPECT_EQ(backend_->window(*viewer)->spec.width, 1300);
  EXPECT_EQ(backend_->window(*viewer)->spec.height, 900);
}

// With window_sizes unusable the resize still registers a pending save for the label. That task
// finishes without writing, so the stored width stays at the default 900.
TEST_F(WindowsTest, BrokenSizeLockStillStartsASaveThatSavesNothing) {
  auto label = open_document_window(handle(), std::nullopt);
  break_lock(*state_->window_sizes);
  resize(*label, 1200, 700);
  {
    auto pending = state_->pending_size_saves->lock();
    ASSERT_TRUE(pending.has_value());
    ASSERT_TRUE((*pending)->contains(*label));
  }
  // Polls the task handle kept under the label until it reports finished.
  ASSERT_TRUE(eventually([&] { return (**state_->pending_size_saves->lock()).at(*label).is_finished(); }));
  EXPECT_EQ(stored_prefs().window_width, 900u);
}

// With pending_size_saves unusable the size is still recorded, but no task is spawned, so the
// runtime has none live.
TEST_F(WindowsTest, BrokenPendingLockRecordsTheSizeButStartsNoSave) {
  auto label = open_document_window(handle(), std::nullopt);
  break_lock(*state_->pending_size_saves);
  resize(*label, 1200, 700);
  EXPECT_EQ(recorded_size(*label), (WindowSize{1200, 700}));
  EXPECT_EQ(handle().runtime().live_tasks(), 0u);
}

// Closing a viewer removes its window and its open_windows entry, drops its subscription to the
// file and installs the menu once more. The other viewer's subscription on the same path stays.
TEST_F(WindowsTest, CloseRequestReleasesWatchesRecordAndRebuildsTheMenu) {
  const std::string path = write_file("plan.md", "# plan");
  auto label = open_document_window(handle(), path);
  ASSERT_TRUE(label.has_value());
  auto other = open_document_window(handle(), std::nullopt);
  ASSERT_TRUE(start_file_watcher(handle(), path, *label).has_value());
  ASSERT_TRUE(start_file_watcher(handle(), path, *other).has_value());
  const int installs = backend_->menu_installs();

  backend_->user_close(*label);
  EXPECT_FALSE(backend_->window(*label));
  EXPECT_TRUE(open_windows().empty());
  EXPECT_EQ(backend_->menu_installs(), installs + 1);
  // Both viewers subscribed to the same path; only the closed label leaves the list.
  EXPECT_EQ((**watchers_->subscribers->lock()).at(path), std::vector<std::string>{*other});

  // Choosing the item of the closed window does nothing.
  backend_->choose_menu_item("window-" + *label);
  // The stale item neither reopens the closed window nor creates a new one.
  EXPECT_EQ(backend_->labels(), std::vector<std::string>{*other});

  backend_->user_close(*other);
  // Once the last subscriber of the path is gone, no watcher is left.
  EXPECT_TRUE((**watchers_->watchers->lock()).empty());
}

}  // namespace
}  // namespace tarnwick
