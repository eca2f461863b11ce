// Viewer windows, the menu and resizes on real GTK windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include <platform/app.hpp>
#include <platform/gtk.hpp>

#include "app_state.hpp"
#include "menu.hpp"
#include "preferences.hpp"
#include "window_commands.hpp"
#include "window_events.hpp"
#include "windows.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The web process may still be writing into its data folder as it ends, so a removal can meet a
// file it has just made; try again for a while, and never let a leftover fail the test.
void remove_data_folder(const std::filesystem::path& dir) {
  // Each pass clears what it can and returns on the first clean removal; fifty passes with 100 ms
  // pauses give the folder about five seconds, after which the function returns quietly whatever
  // is left.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
    std::this_thread::sleep_for(100ms);
  }
}

// Polls every 20 ms until the deadline and then asks once more, so a condition that turns true
// just as time runs out still counts.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// Flattens one level of a menu into its labels, with separators as "---", so a whole level
// compares against a single vector; children of the nodes are not read.
std::vector<std::string> texts(const std::vector<platform::NativeMenuNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.separator ? "---" : n.text);
  return out;
}

TEST(GtkWindows, ViewersMenuAndResizesOnRealWindows) {
  // The process id in the folder name keeps parallel runs from sharing stores.
  const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-gtk-windows-" + std::to_string(::getpid()));
  platform::AppContext context;
  context.identifier = "org.example.tarnwick-windows-test";
  context.product_name = "Tarnwick";
  context.version = "1.4.2";
  context.data_dir = dir;
  // Every asset request gets the same small page, whatever path it asks for.
  context.resolve_asset = [](std::string_view) -> std::optional<platform::Asset> {
    return platform::Asset{"text/html", "<!doctype html><p>page</p>"};
  };

  auto backend = platform::make_gtk_backend();
  auto state = std::make_shared<AppState>();
  std::mutex mutex;
  // The mutex guards this map and the two labels, which the application's callbacks write while
  // the checker thread reads them.
  std::map<std::string, platform::PhysicalSize> resized;  // the last resize each window reported
  std::string hidden, untitled;
  std::atomic<bool> ready = false;

  platform::AppBuilder builder(backend);
  builder.manage(state).plugin(platform::StorePlugin{});
  // The raw size is recorded before the shared handler runs, so the checker can compare what the
  // window reported against what the handler stored.
  builder.on_window_event([&](const platform::Window& window, const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEvent::Kind::Resized) {
      std::lock_guard lock(mutex);
      resized[window.label()] = event.size;
    }
    handle_window_event(window, event);
  });
  builder.setup([&](const platform::AppHandle& app) -> std::expected<void, std::string> {
    app.manage(std::make_shared<FileWatchers>());
    if (auto menu = create_menu(app); !menu) return menu;
    // A path opens the file viewer, which starts hidden; no path opens an untitled window, which
    // shows at once.
    auto a = open_document_window(app, "/notes/plan.md");
    if (!a) return std::unexpected(a.error());
    auto b = open_document_window(app, std::nullopt);
    if (!b) return std::unexpected(b.error());
    {
      std::lock_guard lock(mutex);
      hidden = *a;
      untitled = *b;
    }
    // Set only after both labels are stored, so the checker may read them as soon as it sees the
    // flag.
    ready = true;
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.has_value()) << app.error();
  const platform::AppHandle handle = app->handle();

  std::thread checker([&] {
    // The destructor asks the loop to exit with 0 on every way out of the lambda, including an
    // ASSERT that returns early, so run() returns and the join below cannot hang.
    struct Exit {
      const platform::AppHandle& app;
      ~Exit() { (void)app.request_exit(0); }
    } exit_at_end{handle};
    ASSERT_TRUE(eventually([&] { return ready.load(); }));
    const platform::Window viewer(handle, hidden);
    const platform::Window blank(handle, untitled);

    // A window staying hidden cannot be polled for, so the checks below wait a fixed 300 ms and
    // then look once.
    EXPECT_TRUE(eventually([&] { return blank.is_visible() == true; }));
    // The file viewer stays hidden until something shows it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(viewer.is_visible(), false);
    // Opening its file again only focuses it; the viewer still waits for its page to show it.
    EXPECT_EQ(open_document_window(handle, "/notes/plan.md"), hidden);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(viewer.is_visible(), false);
    // Still two windows: reopening the same path added none.
    EXPECT_EQ(handle.webview_windows().size(), 2u);

    auto bar = platform::read_native_menu_bar(*backend, untitled);
    ASSERT_TRUE(bar.has_value()) << bar.error();
    EXPECT_EQ(texts(*bar), (std::vector<std::string>{"File", "Window", "Help"}));
    // Checked before the three submenus are indexed below.
    ASSERT_EQ(bar->size(), 3u);
    EXPECT_EQ(texts((*bar)[0].children),
              (std::vector<std::string>{"New Window", "Open", "---", "Close Window", "Quit"}));
    // The Window submenu holds New Window, a separator, then one item per open window in no fixed
    // order, hence the multiset.
    const auto window_list = texts((*bar)[1].children);
    ASSERT_EQ(window_list.size(), 4u);
    EXPECT_EQ(window_list[0], "New Window");
    EXPECT_EQ(window_list[1], "---");
    EXPECT_EQ(std::multiset<std::string>(window_list.begin() + 2, window_list.end()),
              (std::multiset<std::string>{"Tarnwick - plan.md", "Tarnwick"}));
    EXPECT_EQ(texts((*bar)[2].children), std::vector<std::string>{"About Tarnwick"});

    // Only an explicit show makes the file viewer appear.
    ASSERT_TRUE(show_window(handle, hidden).has_value());
    EXPECT_TRUE(eventually([&] { return viewer.is_visible() == true; }));

    // A resized window reports its size in physical pixels; the handler records it in logical
    // ones.
    ASSERT_TRUE(platform::resize_native_window(*backend, untitled, 700, 500).has_value());
    // With no primary monitor the scale stays empty and the conversion below receives nullopt.
    std::optional<double> scale;
    if (auto monitor = handle.primary_monitor(); monitor && *monitor) scale = (*monitor)->scale_factor;
    EXPECT_TRUE(eventually([&] {
      auto inner = blank.inner_size();
      std::lock_guard lock(mutex);
      auto it = resized.find(untitled);
      // The wait ends only when the last reported resize equals the window's current inner size
      // and its width is not 900, so an earlier report at that width does not end it.
      return inner && it != resized.end() && it->second == *inner && inner->width != 900;
    }));
    platform::PhysicalSize physical;
    {
      std::lock_guard lock(mutex);

      physical = resized[untitled];
    }
    // The store's lock can fail, which just means trying again on the next poll until the
    // handler's logical size appears.
    EXPECT_TRUE(eventually([&] {
      auto sizes = state->window_sizes->lock();
      if (!sizes) return false;
      auto it = (*sizes)->find(untitled);
      return it != (*sizes)->end() && it->second == WindowSize{physical_to_logical(physical.width, scale),
                                                               physical_to_logical(physical.height, scale)};
    }));
  });
  // Blocks this thread until the checker's exit request ends the loop; only then is the checker
  // joined.
  const int code = app->run();
  checker.join();
  EXPECT_EQ(code, 0);
  // Removed only after the loop has ended and the checker is joined.
  remove_data_folder(dir);
}

}  // namespace
}  // namespace tarnwick
