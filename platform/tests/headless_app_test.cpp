/*
 * Exercises the platform layer's app, window, event, command, menu, monitor, dialog, opener and
 * accelerator code against a HeadlessBackend. The backend records what the app asks of it and lets
 * a test inject failures, user closes, menu choices, monitors and dialog answers. Each fixture
 * test gets a fresh temporary data directory and backend from SetUp, builds an app from AppBuilder
 * with that backend and context(), drives it through an AppHandle, then checks the backend's
 * records. The test that runs the loop does so on its own thread and uses promises so its checks
 * happen only after setup or a main-thread request has actually run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/app.hpp"
#include "platform/headless.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AppBuilder;
using platform::AppHandle;
using platform::CommandCall;
using platform::HeadlessBackend;
using platform::JsonText;
using platform::JsonValue;
using platform::Task;
using platform::WindowBuilder;
using platform::WindowEvent;

namespace {

// Shared fixture: SetUp must succeed before context() is used, since the context points the app at
// the directory SetUp creates.
class HeadlessAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so after success tmpl holds the created
    // directory's path.
    char tmpl[] = "/tmp/tarnwick-app-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    data_dir_ = tmpl;
    // A new backend per test keeps windows, events, failures and menus from leaking between tests.
    backend_ = std::make_shared<HeadlessBackend>();
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(data_dir_, ec);
  }
  // Stores opened by a test land in data_dir_, so TearDown deletes them along with the directory.
  platform::AppContext context() const {
    platform::AppContext ctx;
    ctx.identifier = "com.example.test";
    ctx.product_name = "Test";
    ctx.version = "0.0.1";
    ctx.data_dir = data_dir_;
    return ctx;
  }
  static std::string read(const fs::path& p) {
    // Binary mode keeps the bytes unchanged, so the comparisons with exact JSON text below see
    // exactly what was written.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path data_dir_;
  std::shared_ptr<HeadlessBackend> backend_;
};

TEST_F(HeadlessAppTest, WindowsAreBuiltFoundListedAndOperated) {
  auto app = AppBuilder(backend_).build(context());
  ASSERT_TRUE(app);
  AppHandle h = app->handle();
  // The builder chain records page, title, size, visibility and init scripts on the backend's
  // window record, checked below.
  auto w = WindowBuilder(h, "markdown-file-QzpcYS5tZA", "index.html")
               .title("Tarnwick - a.md")
               .inner_size(900, 1440.5)
               .visible(false)
               .init_script("window.__X__ = 1;")
               .build();
  ASSERT_TRUE(w) << w.error();
  auto rec = backend_->window("markdown-file-QzpcYS5tZA");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->spec.page, "index.html");
  EXPECT_EQ(rec->title, "Tarnwick - a.md");
  // The height is kept as a double, so the fractional 1440.5 survives unrounded.
  EXPECT_DOUBLE_EQ(rec->height, 1440.5);
  EXPECT_FALSE(rec->visible);
  EXPECT_EQ(rec->spec.init_scripts, std::vector<std::string>{"window.__X__ = 1;"});

  // A second window with a label already in use is refused.
  auto dup = WindowBuilder(h, "markdown-file-QzpcYS5tZA", "index.html").build();
  ASSERT_FALSE(dup);
  // A label containing a space is refused.
  EXPECT_FALSE(WindowBuilder(h, "bad label", "index.html").build());

  ASSERT_TRUE(WindowBuilder(h, "editor-1", "editor.html").build());
  // Only two windows exist, because the duplicate and the bad label were never added.
  EXPECT_EQ(h.webview_windows().size(), 2u);
  ASSERT_TRUE(h.find_window("editor-1"));
  EXPECT_FALSE(h.find_window("editor-2"));

  ASSERT_TRUE(w->show());
  ASSERT_TRUE(w->focus());
  ASSERT_TRUE(w->set_title("new"));
  ASSERT_TRUE(w->eval_script("refreshFile()"));
  // The record is fetched again after the operations, so the checks below see their effects.
  rec = backend_->window(w->label());
  EXPECT_TRUE(rec->visible);
  EXPECT_TRUE(rec->focused);
  EXPECT_EQ(w->title().value(), "new");
  EXPECT_EQ(rec->scripts, std::vector<std::string>{"refreshFile()"});

  // Focus calls now fail with this message until a nullopt clears the failure on the next line.
  backend_->fail(HeadlessBackend::Op::Focus, "focus refused");
  EXPECT_EQ(w->focus().error(), "focus refused");
  backend_->fail(HeadlessBackend::Op::Focus, std::nullopt);
  backend_->fail(HeadlessBackend::Op::CreateWindow, "no display");
  // An injected CreateWindow failure comes back as build()'s error text.
  EXPECT_EQ(WindowBuilder(h, "markdown-2", "index.html").build().error(), "no display");
}

TEST_F(HeadlessAppTest, EventsReachEveryWindowOneWindowAndHostListeners) {
  auto app = AppBuilder(backend_).build(context());
  AppHandle h = app->handle();
  ASSERT_TRUE(WindowBuilder(h, "a", "index.html").build());
  ASSERT_TRUE(WindowBuilder(h, "b", "index.html").build());
  std::vector<std::string> heard;
  // Payloads reach host listeners as JSON text, so the string drac is heard with its quotes.
  h.listen("theme-changed", [&](const JsonText& p) { heard.push_back(p.text); });

  ASSERT_TRUE(h.emit_to_all("theme-changed", JsonText::string("drac")));
  ASSERT_TRUE(h.emit_to_window("b", "file-changed", JsonText::null()));
  // The space makes the name invalid; the error lists the permitted characters and echoes the
  // name.
  auto bad = h.emit_to_all("theme changed", JsonText::null());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: theme changed");
  // Emitting to a label with no window fails.
  EXPECT_FALSE(h.emit_to_window("gone", "file-changed", JsonText::null()));

  using Ev = platform::HeadlessWindowRecord::Event;
  // Flattens a window's recorded events into (name, payload) pairs so whole sequences can be
  // compared.
  auto events_of = [&](const char* label) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto rec = backend_->window(label);
    for (const Ev& e : rec->events) out.emplace_back(e.name, e.payload);
    return out;
  };
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(events_of("a"), (P{{"theme-changed", "\"drac\""}}));
  // Window a got only the broadcast; b got the broadcast and then its own event, in the order
  // sent.
  EXPECT_EQ(events_of("b"), (P{{"theme-changed", "\"drac\""}, {"file-changed", "null"}}));
  EXPECT_EQ(heard, std::vector<std::string>{"\"drac\""});

  // An event sent later from a task is awaited without a fixed sleep.
  EXPECT_FALSE(backend_->wait_for_events("a", "file-changed", 1, 1ms));
  // The handle is passed as the coroutine's parameter, so the task frame holds its own copy while
  // it sleeps 20ms and then emits.
  h.runtime().spawn([](AppHandle later) -> Task<void> {
    co_await platform::sleep_for(20ms);
    (void)later.emit_to_window("a", "file-changed", JsonText::null());
  }(h));
  // wait_for_events returns as soon as one file-changed event is on a, with 10s only as the upper
  // bound.
  EXPECT_TRUE(backend_->wait_for_events("a", "file-changed", 1, 10s));
}

TEST_F(HeadlessAppTest, CommandsAreDispatchedDeclinedOrAnsweredFromATask) {
  auto app = AppBuilder(backend_)
                 .invoke_handler([](CommandCall& call) {
                   if (call.name() == "echo") {
                     // call.text reads a string argument; when the key is missing its error
                     // becomes the rejection text.
                     auto text = call.text("text");
                     if (!text) {
                       call.reject_text(text.error());
                       return true;
                     }
                     // For text "hi" from window markdown-1 this resolves to "hi from markdown-1".
                     call.resolve(JsonText::string(*text + " from " + call.window_label()));
                     return true;
                   }
                   if (call.name() == "later") {
                     auto& rt = call.app().runtime();
                     // The call is moved into the task so it can be resolved after the handler has
                     // already returned true.
                     rt.spawn([](CommandCall c) -> Task<void> {
                        co_await platform::sleep_for(5ms);
                        c.resolve(JsonText::null());
                      }(std::move(call)));
                     return true;
                   }
                   return false;
                 })
                 .build(context());
  ASSERT_TRUE(app);
  // invoke returns a future; get() blocks until the handler or its task answers.
  auto r = backend_->invoke("markdown-1", "echo", JsonValue{{"text", "hi"}}).get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "\"hi from markdown-1\"");
  r = backend_->invoke("markdown-1", "echo", JsonValue::object()).get();
  EXPECT_FALSE(r.ok);
  // The rejection is delivered as a JSON string that names the argument and the command.
  EXPECT_EQ(r.json, "\"invalid args `text` for command `echo`: command echo missing required key text\"");
  r = backend_->invoke("markdown-1", "Echo", JsonValue::object()).get();
  EXPECT_FALSE(r.ok);
  // Command names are matched case-sensitively, so Echo finds no handler.
  EXPECT_EQ(r.json, "\"Command Echo not found\"");
  auto later = backend_->invoke("markdown-1", "later", JsonValue::object());
  // The bounded wait lets an unanswered call fail the test instead of hanging it.
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(later.get().ok);
}

TEST_F(HeadlessAppTest, RunCallsSetupThenEndsWithTheRequestedCodeAndSavesStores) {
  // Lets the test thread wait until setup has run on the loop thread before sending requests.
  std::promise<void> set_up;
  auto app = AppBuilder(backend_)
                 .plugin(platform::StorePlugin{})
                 .setup([&](const AppHandle& h) -> std::expected<void, std::string> {
                   // A store name is a file name inside the context's data_dir.
                   auto store = h.open_store(".tarnwick.dat");
                   if (!store) return std::unexpected(store.error());
                   (*store)->set("k", "unsaved");
                   // Only read: a store that nothing changed keeps its file as it is at exit.
                   auto read_only = h.open_store("other.json");
                   if (!read_only) return std::unexpected(read_only.error());
                   (void)(*read_only)->get("k");
                   set_up.set_value();
                   return {};
                 })
                 .build(context());
  ASSERT_TRUE(app);
  std::filesystem::create_directories(data_dir_);
  { std::ofstream(data_dir_ / "other.json", std::ios::binary) << "[1, 2]"; }
  int code = -1;
  // run blocks until an exit is requested, so it gets a thread of its own and its return code is
  // kept in code.
  std::thread loop([&] { code = app->run(); });
  set_up.get_future().wait();
  // A request from another thread runs on the loop thread; then exit.
  std::thread::id ran_on;
  // The promise is shared so the closure and the waiting test thread both hold it; ran_on is
  // captured by reference and read only after the wait.
  auto done = std::make_shared<std::promise<void>>();
  app->handle().run_on_main_thread([&, done] {
    ran_on = std::this_thread::get_id();
    done->set_value();
  });
  done->get_future().wait();
  EXPECT_EQ(ran_on, loop.get_id());
  // request_exit(3) ends the loop and makes run return 3.
  ASSERT_TRUE(app->handle().request_exit(3));
  loop.join();
  EXPECT_EQ(code, 3);
  // The changed store is written at exit as two-space indented JSON.
  EXPECT_EQ(read(data_dir_ / ".tarnwick.dat"), "{\n  \"k\": \"unsaved\"\n}") << "open stores are written at exit";
  EXPECT_EQ(read(data_dir_ / "other.json"), "[1, 2]") << "a store that was only read is not written";
}

TEST_F(HeadlessAppTest, AFailingSetupEndsWithCode101) {
  auto app = AppBuilder(backend_)
                 .setup([](const AppHandle&) -> std::expected<void, std::string> {
                   return std::unexpected(std::string("no menu"));
                 })
                 .build(context());
  ::testing::internal::CaptureStderr();
  // A setup error makes run return 101 and print the error after a fixed prefix to stderr.
  EXPECT_EQ(app->run(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no menu\n");
}

TEST_F(HeadlessAppTest, ACloseRequestSeesTheWindowListedAndTheLastCloseEndsTheLoop) {
  std::vector<std::string> seen;
  // The callback is registered before the handle exists, so it reads it through this pointer, set
  // just below before any window event can fire.
  AppHandle* handle = nullptr;
  auto app = AppBuilder(backend_)
                 .on_window_event([&](const platform::Window& w, const WindowEvent& e) {
                   if (e.kind == WindowEvent::Kind::CloseRequested)
                     seen.push_back("close " + w.label() + " listed=" + (handle->find_window(w.label()) ? "yes" : "no"));
                   if (e.kind == WindowEvent::Kind::Destroyed) seen.push_back("destroyed " + w.label());
                   if (e.kind == WindowEvent::Kind::Resized)
                     seen.push_back("resized " + std::to_string(e.size.width) + "x" + std::to_string(e.size.height));
                 })
                 .build(context());
  AppHandle h = app->handle();
  handle = &h;
  ASSERT_TRUE(WindowBuilder(h, "a", "index.html").build());
  ASSERT_TRUE(WindowBuilder(h, "b", "index.html").build());
  WindowEvent resize;
  resize.kind = WindowEvent::Kind::Resized;
  resize.size = {1001, 801};
  // A synthetic resize reaches the callback with its size unchanged.
  backend_->send_window_event("a", resize);
  backend_->user_close("a");
  // Closing a leaves b open, so no exit is requested yet.
  EXPECT_FALSE(backend_->exit_requested());
  // A host-made close of the last window still delivers CloseRequested and then requests exit with
  // code 0.
  ASSERT_TRUE(h.find_window("b")->close());
  EXPECT_EQ(backend_->exit_requested(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"resized 1001x801", "close a listed=yes", "destroyed a",
                                            "close b listed=yes", "destroyed b"}));
  EXPECT_FALSE(h.find_window("a"));
  // A Window made from the label of a destroyed window can no longer be operated.
  EXPECT_FALSE(platform::Window(h, "a").show());
}

// A page still saving holds the window manager's close and the exit until it lets go, or until
// the bound passes; a host-made close and windows without a holding page go at once.
TEST_F(HeadlessAppTest, PagesThatHoldTheirWindowDelayTheUsersCloseAndTheExit) {
  std::vector<std::string> seen;
  auto app = AppBuilder(backend_)
                 .on_window_event([&](const platform::Window& w, const WindowEvent& e) {
                   if (e.kind == WindowEvent::Kind::CloseRequested) seen.push_back("close " + w.label());
                 })
                 .build(context());
  AppHandle h = app->handle();
  for (const char* label : {"held", "free", "other"}) ASSERT_TRUE(WindowBuilder(h, label, "editor.html").build());
  // Marks the page in held as still saving, so a user close of that window waits.
  backend_->hold_close("held", true);

  backend_->user_close("held");
  backend_->user_close("free");
  // Only free's close was delivered; held's is deferred.
  EXPECT_EQ(seen, (std::vector<std::string>{"close free"}));
  EXPECT_TRUE(h.find_window("held")) << "the page is still saving";
  // Letting go delivers the deferred close, after which the window is gone.
  backend_->hold_close("held", false);
  EXPECT_EQ(seen, (std::vector<std::string>{"close free", "close held"}));
  EXPECT_FALSE(h.find_window("held"));

  backend_->hold_close("other", true);
  // request_exit itself succeeds, but the exit waits for the holding page.
  ASSERT_TRUE(h.request_exit(0));
  EXPECT_FALSE(backend_->exit_requested()) << "the exit waits for the page";
  // Simulates the bound passing, which releases the exit without the page letting go.
  backend_->expire_close_bound();
  EXPECT_EQ(backend_->exit_requested(), 0);
  EXPECT_TRUE(h.find_window("other")) << "an exit ends the loop; it sends no close request";
}

TEST_F(HeadlessAppTest, MenusAreInstalledWholeAndChoicesReachListeners) {
  auto app = AppBuilder(backend_).build(context());
  AppHandle h = app->handle();
  platform::Menu menu{{platform::Submenu{"File", true,
                                         {platform::menu_item("new-window", "New Window", "CmdOrCtrl+N"),
                                          platform::menu_separator(),
                                          platform::menu_item("quit", "Quit", "CmdOrCtrl+Q")}}}};
  ASSERT_TRUE(h.set_menu(menu));
  // One invalid accelerator makes the whole menu refused.
  platform::Menu broken{{platform::Submenu{"File", true, {platform::menu_item("x", "X", "Hyper+N")}}}};
  auto r = h.set_menu(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid accelerator `Hyper+N`: unknown modifier Hyper");
  ASSERT_TRUE(backend_->menu());
  EXPECT_EQ(backend_->menu()->submenus.at(0).entries.size(), 3u) << "a refused menu leaves the old one";
  // The install count stays at one, so the refused menu never reached the backend.
  EXPECT_EQ(backend_->menu_installs(), 1);

  std::vector<std::string> chosen;
  // Menu listeners receive the chosen item's id.
  h.on_menu_event([&](const AppHandle&, const std::string& id) { chosen.push_back(id); });
  backend_->choose_menu_item("quit");
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

TEST_F(HeadlessAppTest, PrimaryMonitorIsWhatTheTestSets) {
  auto app = AppBuilder(backend_).build(context());
  AppHandle h = app->handle();
  // With no monitor set the call succeeds with nullopt; an error comes only when one is injected.
  EXPECT_EQ(h.primary_monitor().value(), std::nullopt);
  backend_->set_primary_monitor(platform::Monitor{"M", {3840, 2160}, 0, 0, 1.5});
  auto m = h.primary_monitor().value();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size.height, 2160u);
  EXPECT_DOUBLE_EQ(m->scale_factor, 1.5);
  backend_->set_monitor_error("no screen");
  EXPECT_EQ(h.primary_monitor().error(), "no screen");
}

// Awaits the dialog with two filters and yields the chosen path, or nullopt when the dialog is
// cancelled.
Task<std::optional<std::string>> choose(AppHandle h) {
  platform::OpenFileOptions opts;
  opts.filters = {{"Supported", {"md", "json"}}, {"Text", {"txt"}}};
  co_return co_await platform::pick_file(h.dialog(), opts);
}

TEST_F(HeadlessAppTest, DialogAnswersReachTheAwaitingTaskAndAnAbortEndsTheWait) {
  auto app = AppBuilder(backend_).plugin(platform::DialogPlugin{}).build(context());
  AppHandle h = app->handle();
  auto& dialog = backend_->headless_dialog();
  dialog.push_answer("/tmp/a.md");
  // block_on drives the task to completion on the calling thread and returns its result.
  EXPECT_EQ(h.runtime().block_on(choose(h)).value(), std::optional<std::string>("/tmp/a.md"));
  // With no answer queued the headless dialog acts as cancelled.
  EXPECT_EQ(h.runtime().block_on(choose(h)).value(), std::nullopt) << "no answer queued: cancelled";
  ASSERT_EQ(dialog.requests().size(), 2u);
  EXPECT_EQ(dialog.requests()[0].filters[0].name, "Supported");

  // While holding, the dialog keeps its request pending instead of answering.
  dialog.set_holding(true);
  auto waiting = h.runtime().spawn(choose(h));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(waiting.is_finished());
  // Aborting the task ends the wait; its result then carries a cancelled error rather than a
  // value.
  waiting.abort();
  auto r = waiting.wait_for(10s);
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().is_cancelled());
  // Releasing the held request after the abort must not reach the ended task.
  dialog.release_pending("/tmp/late.md");  // a late answer goes nowhere
}

TEST_F(HeadlessAppTest, OpenerAdmitsOnlyItsScope) {
  auto app = AppBuilder(backend_)
                 .plugin(platform::OpenerPlugin{{"mailto:*", "tel:*", "http://*", "https://*"}})
                 .build(context());
  AppHandle h = app->handle();
  EXPECT_TRUE(h.open_url("https://example.org/a?b"));
  // The file scheme matches none of the patterns, so the url is refused with this message.
  EXPECT_EQ(h.open_url("file:///etc/passwd").error(), "Not allowed to open url file:///etc/passwd");
  // Matching is case-sensitive, so an upper-case scheme is outside the scope.
  EXPECT_EQ(h.open_url("HTTPS://x").error(), "Not allowed to open url HTTPS://x");
  EXPECT_EQ(backend_->headless_opener().opened(), std::vector<std::string>{"https://example.org/a?b"});
}

TEST(Accelerators, ParseModifiersAndKeys) {
  struct Case {
    const char* text;
    bool ok;
    bool control, shift, alt;
    const char* key;
  };
  // CommandOrControl maps to control and a lower-case key is upper-cased; F25, a trailing plus
  // with no key, and empty text are refused.
  const Case cases[] = {
      {"CmdOrCtrl+N", true, true, false, false, "N"},
      {"CommandOrControl+Shift+o", true, true, true, false, "O"},
      {"Alt+F4", true, false, false, true, "F4"},
      {"Ctrl++", true, true, false, false, "+"},
      {"Ctrl+PageDown", true, true, false, false, "PageDown"},
      {"Ctrl+F25", false, false, false, false, ""},
      {"Ctrl+", false, false, false, false, ""},
      {"", false, false, false, false, ""},
  };
  for (const auto& c : cases) {
    auto a = platform::parse_accelerator(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // Rejected cases stop here, after their has_value check, so only parsed accelerators have
    // their fields compared.
    if (!a) continue;
    EXPECT_EQ(a->control, c.control) << c.text;
    EXPECT_EQ(a->shift, c.shift) << c.text;
    EXPECT_EQ(a->alt, c.alt) << c.text;
    EXPECT_EQ(a->key, c.key) << c.text;
  }
}

}  // namespace
