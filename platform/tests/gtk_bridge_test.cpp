// The page bridge in a real web view: command round trips, rejections, the capability check,
// events, framework operations, serving, refused navigation and malformed traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_handles.hpp"
#include "operation_cases.hpp"
#include "platform/app.hpp"
#include "platform/gtk.hpp"

using platform::JsonValue;

namespace {

// Calls `visit` with each top-level GTK window; the list's cells go when it returns.
template <class Visit>
void for_each_toplevel(Visit&& visit) {
  platform::gtk::GListPtr toplevels(gtk_window_list_toplevels());
  // The list holds dialogs as well as app windows, which the dialog and message-box commands below
  // rely on.
  for (GList* it = toplevels.get(); it; it = it->next) visit(GTK_WINDOW(it->data));
}

// The web view inside a top-level window, or null.
WebKitWebView* web_view_in(GtkWidget* widget) {
  // Searches depth-first in child order and stops at the first web view found.
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  platform::gtk::GListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
  // The children list is freed on return; only its cells are released, not the widgets.
  for (GList* it = children.get(); it && !found; it = it->next) found = web_view_in(GTK_WIDGET(it->data));
  return found;
}

// The web view of the window whose title is `title`.
WebKitWebView* web_view_titled(std::string_view title);

bool has_title(GtkWindow* window, std::string_view wanted) {
  // Dialogs and other untitled windows return null here, so a comparison is made only when a title
  // exists.
  const char* title = gtk_window_get_title(window);
  return title && std::string_view(title) == wanted;
}

WebKitWebView* web_view_titled(std::string_view title) {
  WebKitWebView* view = nullptr;
  for_each_toplevel([&](GtkWindow* window) {
    // The first window with the wanted title wins; later matches are skipped because view is
    // already set.
    if (!view && has_title(window, title)) view = web_view_in(GTK_WIDGET(window));
  });
  return view;
}

// Served for index.html and any other unknown path; each load invokes page_ready, which starts the
// steps on the main window's first load, and the marker paragraph lets the navigation test see
// that this page is still the one shown.
const char* const kPage = R"(<!doctype html><html><head><title>bridge test</title></head>
<body><p id="marker">bridge test page</p>
<script>window.__TARNWICK__.invoke('page_ready', {href: location.href});</script></body></html>)";

// One step: a script whose async body's result (or rejection) the page reports back.
struct Step {
  std::string name;
  // The check receives the page's report: {ok: true, value} on success or {ok: false, error} when
  // the body threw or a call rejected.
  std::string body;  // an async function body; its return value is reported
  std::function<void(const JsonValue& report)> check;
};

// The web process may still be writing into its data folder as it ends, so a removal can meet a
// file it has just made; try again for a while, and never let a leftover fail the test.
void remove_data_folder(const std::filesystem::path& dir) {
  // Fifty tries 100 ms apart give the web process about five seconds; after that the folder is
  // left and the error ignored.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Runs a real GTK app with one window, sends each step to its page as a script, and receives the
// step's result through the page's 'report' command. Checking that result then sends the next
// step, so the steps run strictly one after another in the same page and may share page state. The
// run ends when the steps run out, when the windows close, or when a 90-second watchdog forces an
// exit.
class BridgeHarness {
 public:
  explicit BridgeHarness(std::deque<Step> steps) : steps_(std::move(steps)) {
    // Named by process id, so every harness in one test process uses the same folder, and the
    // destructor removes it after each run.
    data_dir_ = std::filesystem::temp_directory_path() / ("tarnwick-gtk-test-" + std::to_string(getpid()));
  }
  ~BridgeHarness() { remove_data_folder(data_dir_); }

  // Runs the steps in a window of label `main` and answers the host commands they use.
  int run() {
    platform::AppContext context = platform::testing::operation_case_context();
    context.data_dir = data_dir_;
    // Only operations named here may be called from the page; window.minimize is left out so the
    // test can see the ACL rejection, and image.from_bytes is listed so the test can see the
    // unsupported-platform rejection.
    context.capability = {"window.set_title", "window.title",   "window.is_visible", "window.close",
                          "event.listen",     "event.unlisten", "event.emit",        "app.name",
                          "app.version",      "image.from_bytes", "window.list",
                          "store.load",       "store.set",      "store.get",         "store.save",
                          "store.length",     "store.has",      "path.join",         "path.normalize",
                          "path.extname",     "dialog.message"};
    // Adds the grants the shared operation table needs.
    for (const std::string& key : platform::testing::kOperationCaseGrants) context.capability.push_back(key);
    context.resolve_asset = [](std::string_view path) -> std::optional<platform::Asset> {
      // Both editor paths give the editor page; every other path gives kPage.
      if (path == "/editor.html" || path == "/editor") return platform::Asset{"text/html", "<p>editor page</p>"};
      return platform::Asset{"text/html", kPage};
    };
    platform::AppBuilder builder(platform::make_gtk_backend());
    builder.plugin(platform::StorePlugin{}).plugin(platform::DialogPlugin{});
    builder.plugin(platform::OpenerPlugin{platform::testing::kOperationCaseOpenerScope});
    // A false return from command leaves the call unhandled; the tests expect such a call to be
    // rejected as "Command ... not found".
    builder.invoke_handler([this](platform::CommandCall& call) { return command(call); });
    builder.on_window_event([this](const platform::Window& window, const platform::WindowEvent& event) {
      using Kind = platform::WindowEvent::Kind;
      if (event.kind == Kind::Resized) {
        // last_size_ always holds the latest size, so a resized_to call that arrives after the
        // resize can be answered at once.
        last_size_ = {event.size.width, event.size.height};
        if (size_waiter_ && event.size.width == awaited_width_) {
          // exchange clears the waiter before resolving, so a later resize of the same width
          // cannot answer the call a second time.
          std::exchange(size_waiter_, nullptr)->resolve(JsonValue::array({event.size.width, event.size.height}));
        }
      } else if (event.kind == Kind::CloseRequested) {
        window_events.push_back("close-requested " + window.label());
      } else if (event.kind == Kind::Destroyed) {
        window_events.push_back("destroyed " + window.label());
      }
    });
    builder.setup([this](const platform::AppHandle& app) -> std::expected<void, std::string> {
      app.on_menu_event([this](const platform::AppHandle&, const std::string& id) { menu_ids_.push_back(id); });
      // The main window's title "start" is what web_view_titled and resize_main look for until a
      // step changes it.
      auto built = platform::WindowBuilder(app, "main", "index.html").title("start").inner_size(640, 480)
                       .visible(!hidden).build();
      if (!built) return std::unexpected(built.error());
      return {};
    });
    auto app = builder.build(std::move(context));
    // A build failure is recorded and -1 returned instead of running a loop with no window.
    if (!app) {
      ADD_FAILURE() << app.error();
      return -1;
    }
    handle_ = app->handle();
    // Waits up to 90 s for finished_; if it is still false, the watchdog marks the timeout and
    // asks the app to exit with code 3, so a stuck step fails the test instead of hanging it. The
    // lock is released first, so the main thread can take it to set finished_ once run returns.
    std::thread watchdog([this] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(90), [this] { return finished_; })) {
        timed_out_ = true;
        lock.unlock();
        (void)handle_->request_exit(3);
      }
    });
    // Blocks in the GTK loop until an exit is requested or the last window closes.
    const int code = app->run();
    // A window request from another thread once the loop has ended must fail, not wait for ever.
    std::thread([&] {
      auto late = platform::WindowBuilder(*handle_, "late", "index.html").build();
      host_seen["after exit"] = late ? "built" : late.error();
    }).join();
    {
      // finished_ is set under the lock so the watchdog's predicate sees it, and the notify wakes
      // the watchdog early so the join does not wait out the 90 s.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_cv_.notify_all();
    watchdog.join();
    // On a timeout, names the step that never reported.
    EXPECT_FALSE(timed_out_) << "steps left: " << steps_.size() << ", next: "
                             << (steps_.empty() ? "" : steps_.front().name);
    return code;
  }

  std::map<std::string, std::string> host_seen;  // what host commands recorded
  std::vector<std::string> window_events;       // close requests and destructions, in order
  bool exit_when_done = true;                    // false: the run ends only when the windows close
  bool hidden = false;                           // the window is made hidden

 private:
  // Answers the host commands the steps use by name. Each branch must answer the call, either at
  // once or by moving it into a shared holder answered later, because a call dropped unanswered
  // rejects itself. Returns true for every name it knows.
  bool command(platform::CommandCall& call) {
    const std::string& name = call.name();
    if (name == "page_ready") {
      call.resolve(JsonValue(nullptr));
      // The second window, on loading, makes its own page call close_caller_then_answer; the main
      // window starts the steps only on its first load.
      if (call.window_label() == "second") {
        (void)call.window().eval_script("__TARNWICK__.invoke('close_caller_then_answer')");
      } else if (++page_loads_ == 1) {
        next_step();
      }
      return true;
    }
    if (name == "report") {
      auto value = call.optional_value("value");
      // The read gives an expected around an optional, so the report stays null unless the read
      // succeeded and the key was present.
      JsonValue report = value && *value ? **value : JsonValue(nullptr);
      // The report call is answered before the check runs, so the page's invoke settles whatever
      // the check does.
      call.resolve(JsonValue(nullptr));
      // The step is popped before its check runs: an ASSERT failing inside the check only leaves
      // the lambda, and the queue has already moved on to the next step.
      Step step = std::move(steps_.front());
      steps_.pop_front();
      SCOPED_TRACE(step.name);
      step.check(report);
      next_step();
      return true;
    }
    if (name == "echo") {
      // The whole arguments object is sent back unchanged; an invoke without arguments comes back
      // as an empty object.
      call.resolve(std::get<JsonValue>(call.body()));
      return true;
    }
    if (name == "fail") {
      call.reject_text("boom: it failed");
      return true;
    }
    if (name == "answer_later") {
      // Answers from another thread, as a task on the runtime would.
      auto held = std::make_shared<platform::CommandCall>(std::move(call));
      std::thread([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        held->resolve(JsonValue("late answer"));
      }).detach();
      return true;
    }
    if (name == "emit_ping") {
      // The payload is JSON text with an escaped quote, which the events test expects to arrive
      // decoded.
      auto sent = call.app().emit_to_all("ping", platform::JsonText{R"({"n":5,"text":"a\"b"})"});
      if (!sent) call.reject_text(sent.error());
      else call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "window_title") {
      auto title = call.app().find_window("main")->title();
      call.resolve(JsonValue(title.value_or("<error>")));
      return true;
    }
    if (name == "open_second") {
      // The new window loads index.html, so its page_ready sends it on to
      // close_caller_then_answer.
      auto built = platform::WindowBuilder(call.app(), "second", "index.html").title("second").build();
      call.resolve(JsonValue(built.has_value()));
      return true;
    }
    if (name == "close_caller_then_answer") {
      // The answer goes to a window that has gone: it must be dropped quietly.
      host_seen["closing"] = call.window_label();
      auto held = std::make_shared<platform::CommandCall>(std::move(call));
      (void)held->window().close();
      // The window is already closing when the answer is sent, so the test polls the window labels
      // to see it go while the page keeps working.
      held->resolve(JsonValue("too late"));
      return true;
    }
    if (name == "resize_main") {
      for_each_toplevel([](GtkWindow* window) {
        // Resizes through GTK directly and answers at once, before the window system has applied
        // the size.
        if (has_title(window, "start")) gtk_window_resize(window, 700, 500);
      });
      call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "resized_to") {
      // Answers once the window has reported the width, however long the window system takes.
      auto width = call.u32("width");
      if (!width) {
        call.reject_text(width.error());
      } else if (last_size_.first == *width) {
        call.resolve(JsonValue::array({last_size_.first, last_size_.second}));
      } else {
        awaited_width_ = *width;
        size_waiter_ = std::make_shared<platform::CommandCall>(std::move(call));
      }
      return true;
    }
    if (name == "pick_file") {
      // Waits for the dialog on a thread of its own, as the dialog command's task does.
      auto held = std::make_shared<platform::CommandCall>(std::move(call));
      // The dialog's answer is awaited on this thread, so the main loop stays free to show the
      // dialog and to answer the page's other calls meanwhile.
      std::thread([held] {
        platform::OpenFileOptions options;
        // Three filter groups, in the order the test expects to read them back.
        options.filters = {{"Supported", {"md", "markdown", "txt"}}, {"Markdown", {"md", "markdown"}}, {"Text", {"txt"}}};
        std::promise<std::optional<std::string>> chosen;
        // open_file reports the chosen path, or nullopt on cancel, through the callback, which
        // fulfils the promise this thread is waiting on.
        held->app().dialog().open_file(options, [&chosen](std::optional<std::string> path) { chosen.set_value(path); });
        auto path = chosen.get_future().get();
        held->resolve(path ? JsonValue(*path) : JsonValue(nullptr));
      }).detach();
      return true;
    }
    if (name == "answer_file_dialog") {
      // Names the dialog's filters in order, then chooses the given file (or cancels).
      auto path = call.optional_text("path");
      JsonValue filters = JsonValue::array();
      // With no file chooser up yet, the answer is an empty array, which the page treats as "try
      // again".
      for_each_toplevel([&](GtkWindow* window) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(window)) return;
        // The filters belong to the chooser; only the list's cells are ours.
        std::unique_ptr<GSList, platform::gtk::ReleaseWith<g_slist_free>> list(
            gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(window)));
        for (GSList* f = list.get(); f; f = f->next) {
          filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        }
        // The path is both read successfully and non-null; a null path cancels the dialog.
        if (path && *path) {
          gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(window), (*path)->c_str());
          gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
        } else {
          gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        }
      });
      call.resolve(filters);
      return true;
    }
    if (name == "message_boxes") {
      // The texts of the native message boxes that are up, which are then closed.
      JsonValue texts = JsonValue::array();
      for_each_toplevel([&](GtkWindow* window) {
        if (!GTK_IS_MESSAGE_DIALOG(window)) return;
        // g_object_get hands back a copy that is ours to free; GCharPtr frees it when the lambda
        // returns, after the text has been copied into the array.
        gchar* text = nullptr;
        g_object_get(window, "text", &text, nullptr);
        platform::gtk::GCharPtr owned(text);
        texts.push_back(std::string(text ? text : ""));
        // Each box is closed once read, so a later call does not report it again.
        gtk_widget_destroy(GTK_WIDGET(window));
      });
      call.resolve(texts);
      return true;
    }
    if (name == "install_menu") {
      platform::Menu menu;
      // A File submenu with New Window on CmdOrCtrl+N, a separator, and Quit on CmdOrCtrl+Q.
      menu.submenus.push_back(platform::Submenu{
          "File", true, {platform::menu_item("new-window", "New Window", "CmdOrCtrl+N"), platform::menu_separator(),
                         platform::menu_item("quit", "Quit", "CmdOrCtrl+Q")}});
      auto installed = call.app().set_menu(menu);
      if (!installed) call.reject_text(installed.error());
      else call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "press_ctrl_n") {
      // Fires the accelerator the way the window's key handling does once the page left the key.
      bool fired = false;
      for_each_toplevel([&](GtkWindow* window) {
        // Only the window titled "New title", which the step sets first, is used; fired is
        // whatever gtk_accel_groups_activate reports about an accelerator handling Ctrl+N.
        if (has_title(window, "New title")) fired = gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_n, GDK_CONTROL_MASK);
      });
      call.resolve(JsonValue(fired));
      return true;
    }
    if (name == "key_ctrl_n") {
      // A real key press on the window, delivered as the window system would.
      for_each_toplevel([](GtkWindow* window) {
        // The event goes through GTK's normal dispatch, so the web view sees the key first and the
        // page's preventDefault can keep it from the menu accelerator.
        if (!has_title(window, "New title")) return;
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
        GdkDisplay* display = gdk_window_get_display(gdk_window);
        GdkKeymapKey* keys = nullptr;
        gint n_keys = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_n, &keys, &n_keys);
        std::unique_ptr<GdkKeymapKey, platform::gtk::ReleaseWith<g_free>> owned_keys(keys);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
          // The event holds the reference to the window taken here and drops it when freed.
          std::unique_ptr<GdkEvent, platform::gtk::ReleaseWith<gdk_event_free>> event(gdk_event_new(type));
          event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
          event->key.send_event = TRUE;
          event->key.time = GDK_CURRENT_TIME;
          event->key.state = GDK_CONTROL_MASK;
          event->key.keyval = GDK_KEY_n;
          // The keycode comes from the first keymap entry for n, or 0 when the keymap has none.
          event->key.hardware_keycode = n_keys > 0 ? guint16(keys[0].keycode) : 0;
          gdk_event_set_device(event.get(), gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
          gtk_main_do_event(event.get());
        }
      });
      call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "menu_ids") {
      // Menu ids arrive through the menu listener from setup, in the order the menu events were
      // fired.
      call.resolve(JsonValue(menu_ids_));
      return true;
    }
    if (name == "frame_call") {
      // Counts calls that reach the host; the frame test expects no frame_call to get this far.
      ++frame_calls_;
      call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "frame_calls") {
      call.resolve(JsonValue(frame_calls_));
      return true;
    }
    if (name == "context_menu_at") {
      // A right click at the page's point; answers with the actions the menu would offer.
      auto x = call.u32("x");
      auto y = call.u32("y");
      WebKitWebView* view = web_view_titled("start");
      // Both coordinates must be valid u32 values and the "start" window must still exist;
      // otherwise the call is rejected at once.
      if (!x || !y || !view) {
        call.reject_text("no point or no web view");
        return true;
      }
      auto held = std::make_shared<platform::CommandCall>(std::move(call));
      // The heap copy of the holder is the signal's user data; the destroy notify deletes it once
      // the handler is disconnected.
      auto* pending = new std::shared_ptr<platform::CommandCall>(held);
      g_signal_connect_data(
          view, "context-menu",
          G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
            auto& waiting = *static_cast<std::shared_ptr<platform::CommandCall>*>(data);
            // After the first menu the holder is empty, so later menus are still suppressed but
            // answer nothing.
            if (!waiting) return gboolean(TRUE);
            JsonValue actions = JsonValue::array();
            for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
              const auto action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(it->data));
              // Each action is named by its enum nick, or "?" if it has none; the class is
              // referenced only while that name is read.
              GEnumClass* type = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
              const GEnumValue* value = g_enum_get_value(type, action);
              actions.push_back(std::string(value ? value->value_nick : "?"));
              g_type_class_unref(type);
            }
            std::exchange(waiting, nullptr)->resolve(actions);
            return gboolean(TRUE);  // nothing is shown
          }),
          pending, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<platform::CommandCall>*>(data); },
          GConnectFlags(0));
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(view));
      GdkDisplay* display = gdk_window_get_display(gdk_window);
      // A right-button press and release at the given point in the view's window; the test places
      // its link so that 50,50 falls inside it.
      for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        std::unique_ptr<GdkEvent, platform::gtk::ReleaseWith<gdk_event_free>> event(gdk_event_new(type));
        event->button.window = GDK_WINDOW(g_object_ref(gdk_window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = 3;
        event->button.x = *x;
        event->button.y = *y;
        gdk_event_set_device(event.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event.get());
      }
      return true;
    }
    if (name == "download") {
      // Asks the web view to download an address into the test's folder, as the context menu's
      // download item does; answers whether a file arrived there within two seconds.
      auto url = call.text("url");
      WebKitWebView* view = web_view_titled("start");
      if (!url || !view) {
        call.reject_text("no address or no web view");
        return true;
      }
      // The folder may not exist yet, since the web process creates it only when it needs it.
      std::filesystem::create_directories(data_dir_);
      const std::string target = (data_dir_ / "downloaded.bin").string();
      WebKitDownload* download = webkit_web_view_download_uri(view, url->c_str());
      g_signal_connect_data(download, "decide-destination",
                            G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer data) {
                              // Every destination asked about is replaced by the file URL held as
                              // user data; the g_strdup copy is freed by the destroy notify.
                              webkit_download_set_destination(d, static_cast<const char*>(data));
                              return gboolean(TRUE);
                            }),
                            g_strdup(("file://" + target).c_str()), +[](gpointer data, GClosure*) { g_free(data); },
                            GConnectFlags(0));
      auto held = std::make_shared<platform::CommandCall>(std::move(call));
      // Two seconds after the request, the answer says whether the target file exists.
      std::thread([held, target] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        held->resolve(JsonValue(std::filesystem::exists(target)));
      }).detach();
      // Holds the download object for the harness's lifetime, so its signal handler stays alive
      // while the download runs.
      downloads_.emplace_back(download);
      return true;
    }
    if (name == "labels") {
      JsonValue list = JsonValue::array();
      // The labels of the web view windows now open; the closed-window test polls this until only
      // "main" is left.
      for (const auto& w : call.app().webview_windows()) list.push_back(w.label());
      call.resolve(list);
      return true;
    }
    // Any other name is left unhandled.
    return false;
  }

  void next_step() {
    // Without further steps, the run ends with code 0, unless exit_when_done asks for it to end
    // only when the windows close.
    if (steps_.empty()) {
      if (exit_when_done) (void)handle_->request_exit(0);
      return;
    }
    // The step body runs inside an async function whose result or exception becomes out; for the
    // body "return 1;" the page invokes report with {value: {ok: true, value: 1}}. A body
    // returning undefined is sent as null.
    const std::string script =
        "(async () => { let out; try { out = {ok: true, value: await (async () => {" + steps_.front().body +
        "})()}; } catch (e) { out = {ok: false, error: e}; } "
        "window.__TARNWICK__.invoke('report', {value: out === undefined ? null : out}); })();";
    auto main = handle_->find_window("main");
    // ASSERT here returns from next_step, so a missing window leaves the steps unsent and the
    // watchdog ends the run.
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->eval_script(script));
  }

  // The front step is the one running; report pops it.
  std::deque<Step> steps_;
  std::vector<std::string> menu_ids_;
  int frame_calls_ = 0;
  std::vector<platform::gtk::GObjectRef<WebKitDownload>> downloads_;
  // The latest size from a Resized event.
  std::pair<std::uint32_t, std::uint32_t> last_size_;
  // A resized_to call parked until the awaited width is reported.
  std::shared_ptr<platform::CommandCall> size_waiter_;
  std::uint32_t awaited_width_ = 0;
  std::optional<platform::AppHandle> handle_;
  std::filesystem::path data_dir_;
  int page_loads_ = 0;
  // Guards finished_ and timed_out_ between the watchdog thread and the thread that runs the loop.
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool finished_ = false;
  bool timed_out_ = false;
};

std::function<void(const JsonValue&)> resolves_to(JsonValue expected) {
  return [expected](const JsonValue& report) {
    // A missing "ok" counts as a failure, and a missing "value" as null.
    EXPECT_EQ(report.value("ok", false), true) << report.dump();
    EXPECT_EQ(report.value("value", JsonValue()), expected) << report.dump();
  };
}

std::function<void(const JsonValue&)> rejects_with(std::string text) {
  return [text](const JsonValue& report) {
    EXPECT_EQ(report.value("ok", true), false) << report.dump();
    // The rejection value must be exactly the given text as a JSON string.
    EXPECT_EQ(report.value("error", JsonValue()), JsonValue(text)) << report.dump();
  };
}

}  // namespace

// Names are matched exactly, so "Echo" and "echo " are unknown, and the trailing blank shows in
// the text. A lone surrogate in a string makes the host's JSON parser refuse the whole message,
// and the call is rejected with the parser's text and position. Unknown windows and missing
// arguments get the framework's texts.
TEST(GtkBridge, CommandsRoundTripAndRejectWithTheirTexts) {
  std::deque<Step> steps = {
      {"echo", "return __TARNWICK__.invoke('echo', {a: 1, s: 'x\\u2028y', list: [true, null]});",
       resolves_to(JsonValue::parse(R"({"a":1,"s":"x\u2028y","list":[true,null]})"))},
      {"no arguments", "return __TARNWICK__.invoke('echo');", resolves_to(JsonValue::object())},
      {"body failure", "return __TARNWICK__.invoke('fail', {});", rejects_with("boom: it failed")},
      {"unknown command", "return __TARNWICK__.invoke('Echo', {});", rejects_with("Command Echo not found")},
      {"unknown with blank", "return __TARNWICK__.invoke('echo ', {});", rejects_with("Command echo  not found")},
      {"answer from another thread", "return __TARNWICK__.invoke('answer_later');", resolves_to("late answer")},
      {"arguments that cannot be decoded", "return __TARNWICK__.invoke('echo', {content: '\"\\uD800\"'});",
       [](const JsonValue& report) {
         EXPECT_EQ(report.value("ok", true), false) << report.dump();
         EXPECT_TRUE(report.value("error", "").starts_with(
             "The command call cannot be read: lone leading surrogate in hex escape at line 1 column "))
             << report.dump();
       }},
      {"unlisted framework operation", "return __TARNWICK__.invoke('window.minimize', {label: 'main'});",
       rejects_with("Command window.minimize not allowed by ACL")},
      {"listed but unsupported", "return __TARNWICK__.invoke('image.from_bytes', {});",
       rejects_with("Command image.from_bytes is not supported on this platform")},
      {"app name", "return __TARNWICK__.invoke('app.name');", resolves_to("Bridge Test")},
      {"label", "return __TARNWICK__.currentWindow.label;", resolves_to("main")},
      {"set title", "await __TARNWICK__.currentWindow.setTitle('New title'); return __TARNWICK__.invoke('window_title');",
       resolves_to("New title")},
      {"is visible", "return __TARNWICK__.currentWindow.isVisible();", resolves_to(true)},
      {"operation on a missing window", "return __TARNWICK__.invoke('window.title', {label: 'nope'});",
       rejects_with("window not found: nope")},
      {"operation missing its argument", "return __TARNWICK__.invoke('window.title', {});",
       rejects_with("invalid args `label` for command `window.title`: command window.title missing required key label")},
  };
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
}

// The same table of cases as the headless backend's, called from a real page.
TEST(GtkBridge, OperationsAnswerAsOnEveryBackend) {
  const auto& cases = platform::testing::operation_cases();
  JsonValue calls = JsonValue::array();
  // Each case becomes a [cmd, args] pair, and dump embeds the list into the body as a JavaScript
  // array literal.
  for (const auto& c : cases) calls.push_back(JsonValue::array({c.cmd, JsonValue::parse(c.args)}));
  // The calls run one after another; a rejection is caught and recorded under "value", so one
  // failing case does not stop the rest.
  const std::string body =
      "const out = []; for (const [cmd, args] of " + calls.dump() + ") {"
      "  try { out.push({ok: true, value: await __TARNWICK__.invoke(cmd, args)}); }"
      "  catch (e) { out.push({ok: false, value: e}); }"
      "} return out;";
  std::deque<Step> steps = {
      {"the table", body, [&cases](const JsonValue& report) {
         ASSERT_EQ(report.value("ok", false), true) << report.dump();
         const JsonValue& answers = report["value"];
         // The size check is an ASSERT, so the indexed comparisons below never read past the
         // answers.
         ASSERT_EQ(answers.size(), cases.size());
         for (std::size_t i = 0; i < cases.size(); ++i) {
           SCOPED_TRACE(cases[i].name);
           EXPECT_EQ(answers[i]["ok"], cases[i].ok) << answers[i].dump();
           EXPECT_EQ(answers[i]["value"], JsonValue::parse(cases[i].answer)) << answers[i].dump();
         }
       }},
  };
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
}

TEST(GtkBridge, EventsReachListenersUntilTheyStop) {
  // listen resolves to a function that stops the listener, kept on window for the next step; the
  // echo round trip after emit_ping gives the event time to arrive before got is read.
  const std::string listen =
      "window.got = []; window.stop = await __TARNWICK__.listen('ping', (e) => got.push(e));"
      "await __TARNWICK__.invoke('emit_ping'); await __TARNWICK__.invoke('echo');"
      "return got.map((e) => ({event: e.event, payload: e.payload}));";
  // After stopping, a second ping must leave got at the one event from the first step.
  const std::string stop =
      "await window.stop(); await __TARNWICK__.invoke('emit_ping'); await __TARNWICK__.invoke('echo');"
      "return got.length;";
  std::deque<Step> steps = {
      {"listen and receive", listen,
       resolves_to(JsonValue::parse(R"([{"event":"ping","payload":{"n":5,"text":"a\"b"}}])"))},
      {"stopped listener gets nothing", stop, resolves_to(1)},
      {"bad event name", "return __TARNWICK__.listen('bad name!', () => {});",
       rejects_with("only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name!")},
  };
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
}

TEST(GtkBridge, MalformedTrafficAndNavigationLeaveTheHostWorking) {
  // Raw messages of the wrong type, the wrong shape, a negative id, a missing or non-text command,
  // or cut-off JSON go straight to the message handler; each is dropped, and a normal invoke
  // afterwards must still be answered.
  const std::string junk =
      "const h = window.webkit.messageHandlers.tarnwick;"
      "h.postMessage('not json'); h.postMessage(42); h.postMessage({id: 1});"
      "h.postMessage(JSON.stringify({cmd: 'echo'})); h.postMessage(JSON.stringify({id: -4, cmd: 'echo'}));"
      "h.postMessage(JSON.stringify([1, 2])); h.postMessage(JSON.stringify({id: 7}));"
      "h.postMessage(JSON.stringify({id: 8, cmd: 12})); h.postMessage('{\"id\":9,\"cmd\":\"echo\",');"
      "return __TARNWICK__.invoke('echo', {still: 'alive'});";
  // Later steps check that navigation away and window.open are refused, that "/editor" is served,
  // and that an answer for a closed window is dropped while the page keeps working.
  std::deque<Step> steps = {
      {"junk messages", junk, resolves_to(JsonValue::parse(R"({"still":"alive"})"))},
      {"navigation away is refused",
       "location.href = 'https://example.com/'; await new Promise((r) => setTimeout(r, 300));"
       "return location.href;",
       resolves_to("tarnwick://localhost/index.html")},
      {"new windows are refused", "return window.open('https://example.com/') === null;", resolves_to(true)},
      {"serving falls back to .html",
       "const r = await fetch('/editor'); return (await r.text()).includes('editor page');", resolves_to(true)},
      {"answer to a closed window is dropped",
       "await __TARNWICK__.invoke('open_second');"
       "for (let i = 0; i < 100; ++i) {"
       "  const labels = await __TARNWICK__.invoke('labels');"
       "  if (labels.length === 1) return labels;"
       "  await new Promise((r) => setTimeout(r, 100));"
       "}"
       "return 'second window never closed';",
       resolves_to(JsonValue::parse(R"(["main"])"))},
  };
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
  // Confirms that the answer which was dropped really came from the second window.
  EXPECT_EQ(harness.host_seen["closing"], "second");
}

// The window's web view shows its app page and nothing else, answers only that page's bridge,
// and saves no file.
TEST(GtkBridge, ThePageStaysTheAppPageAndSavesNothing) {
  // Each target is tried in turn and the page is inspected 300 ms later; only the in-page "#part"
  // changes the address, and the bridge and marker stay in place every time.
  const std::string navigations =
      "const out = [];"
      "for (const to of ['about:blank', 'tarnwick://localhost/editor.html', 'tarnwick://localhost/other.html',"
      "                  'data:text/html,<p>x</p>', 'https://example.com/', '#part']) {"
      "  location.href = to; await new Promise((r) => setTimeout(r, 300));"
      "  out.push([to, location.href, typeof window.__TARNWICK__, !!document.getElementById('marker')]);"
      "}"
      "return out;";
  // The frame has the message handler but no bridge object; neither its raw post nor the top
  // frame's raw post past the bridge may reach frame_call, so the count stays 0.
  const std::string frame_calls =
      "const frame = document.createElement('iframe'); document.body.appendChild(frame);"
      "await new Promise((r) => setTimeout(r, 200));"
      "const raw = JSON.stringify({id: 77, cmd: 'frame_call', args: {}});"
      "const reached = [!!frame.contentWindow.webkit, typeof frame.contentWindow.__TARNWICK__];"
      "frame.contentWindow.webkit.messageHandlers.tarnwick.postMessage(raw);"
      "window.webkit.messageHandlers.tarnwick.postMessage(raw);"  // the top frame, but not its bridge
      "await __TARNWICK__.invoke('echo'); await new Promise((r) => setTimeout(r, 300));"
      "frame.remove();"
      "return [reached, await __TARNWICK__.invoke('frame_calls')];";
  // Two animation frames let the pinned link be laid out before the right click, and the menu must
  // offer copying the link but no download or open action.
  const std::string context_menu =
      "const a = document.createElement('a'); a.href = 'tarnwick://localhost/file.bin'; a.textContent = 'a file';"
      "a.style.cssText = 'position: fixed; left: 0; top: 0; width: 200px; height: 100px; display: block;';"
      "document.body.appendChild(a);"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const actions = await __TARNWICK__.invoke('context_menu_at', {x: 50, y: 50});"
      "a.remove();"
      "return [actions.includes('copy-link-to-clipboard'),"
      "        actions.filter((x) => x.startsWith('download') || x.startsWith('open'))];";
  // The download step expects no file to arrive in the test folder.
  std::deque<Step> steps = {
      {"calls from a frame or past the bridge are not answered", frame_calls,
       resolves_to(JsonValue::parse(R"([[true,"undefined"],0])"))},
      {"the context menu offers no download and no other page", context_menu,
       resolves_to(JsonValue::parse(R"([true,[]])"))},
      {"a download saves nothing",
       "return __TARNWICK__.invoke('download', {url: 'data:application/octet-stream,saved'});", resolves_to(false)},
      {"navigation leaves only for a place in the page", navigations,
       resolves_to(JsonValue::parse(R"([
          ["about:blank","tarnwick://localhost/index.html","object",true],
          ["tarnwick://localhost/editor.html","tarnwick://localhost/index.html","object",true],
          ["tarnwick://localhost/other.html","tarnwick://localhost/index.html","object",true],
          ["data:text/html,<p>x</p>","tarnwick://localhost/index.html","object",true],
          ["https://example.com/","tarnwick://localhost/index.html","object",true],
          ["#part","tarnwick://localhost/index.html#part","object",true]])"))},
  };
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
}

TEST(GtkBridge, PluginsAndTheMenuWorkFromThePage) {
  // Defined once on window, so later steps in the same page can wait up to about five seconds for
  // menu ids to arrive.
  const std::string wait_for_menu_ids =
      "window.waitForMenuIds = async (n) => {"
      "  let ids = [];"
      "  for (let i = 0; i < 100; ++i) {"
      "    ids = await __TARNWICK__.invoke('menu_ids'); if (ids.length >= n) break;"
      "    await new Promise((r) => setTimeout(r, 50));"
      "  }"
      "  return ids;"
      "};";
  // Only links asking for a new window, through _blank, Ctrl or Shift, with an http, https, mailto
  // or tel address reach the opener. Plain clicks, Alt, Meta or middle clicks, same-origin paths,
  // file and ftp addresses and prevented clicks open nothing. The file-dialog step leaves
  // pick_file pending, keeps the page busy with echo calls, and cancels the dialog on every fifth
  // round.
  std::deque<Step> steps = {
      {"helpers", wait_for_menu_ids + "return null;", resolves_to(nullptr)},
      {"store round trip",
       "const s = await __TARNWICK__.store.load('settings.json'); await s.set('k', {a: [1, 'x']});"
       "await s.save(); return [await s.get('k'), await s.length(), await s.has('other')];",
       resolves_to(JsonValue::parse(R"([{"a":[1,"x"]},1,false])"))},
      {"opener acts only on clicks that ask for a new window and leave the page",
       "const opened = []; const invoke = __TARNWICK__.invoke;"
       "__TARNWICK__.invoke = (cmd, args) => cmd === 'opener.open_url' ? (opened.push(args.url), Promise.resolve(null))"
       "                                                              : invoke(cmd, args);"
       "const cases = ["
       "  ['https://example.com/a', '_blank', {}],"
       "  ['http://example.com/b', '', {ctrlKey: true}],"
       "  ['mailto:someone@example.com', '', {shiftKey: true}],"
       "  ['tel:+4412345', '_blank', {}],"
       "  ['https://example.com/plain', '', {}],"
       "  ['https://example.com/alt', '_blank', {altKey: true}],"
       "  ['https://example.com/meta', '_blank', {metaKey: true}],"
       "  ['https://example.com/middle', '_blank', {button: 1}],"
       "  ['/same/origin.md', '_blank', {}],"
       "  ['file:///etc/hosts', '_blank', {}],"
       "  ['ftp://example.com/f', '_blank', {}],"
       "];"
       "for (const [href, target, init] of cases) {"
       "  const a = document.createElement('a'); a.href = href; a.target = target;"
       "  const inner = document.createElement('span'); a.appendChild(inner); document.body.appendChild(a);"
       "  inner.dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, init)));"
       "  a.remove();"
       "}"
       "const prevented = document.createElement('a'); prevented.href = 'https://example.com/prevented';"
       "prevented.target = '_blank'; prevented.addEventListener('click', (e) => e.preventDefault());"
       "document.body.appendChild(prevented); prevented.click(); prevented.remove();"
       "__TARNWICK__.invoke = invoke;"
       "return opened;",
       resolves_to(JsonValue::parse(
           R"(["https://example.com/a","http://example.com/b","mailto:someone@example.com","tel:+4412345"])"))},
      {"the open-file dialog offers its filters in order and the window stays responsive",
       "const chosen = __TARNWICK__.invoke('pick_file');"
       "let filters = [];"
       "for (let i = 0; i < 100 && filters.length === 0; ++i) {"
       "  await __TARNWICK__.invoke('echo');"  // the page is answered while the dialog is up
       "  await new Promise((r) => setTimeout(r, 50));"
       "  if (i % 5 === 4) filters = await __TARNWICK__.invoke('answer_file_dialog', {path: null});"
       "}"
       "return [filters, await chosen];",
       resolves_to(JsonValue::parse(R"([["Supported","Markdown","Text"],null])"))},
      {"path operations",
       "return [await __TARNWICK__.invoke('path.join', {paths: ['a', 'b', '../c.md']}),"
       "        await __TARNWICK__.invoke('path.normalize', {path: 'a/b/../c.md'}),"
       "        await __TARNWICK__.invoke('path.extname', {path: 'x/y.tar.gz'})];",
       resolves_to(JsonValue::parse(R"(["a/b/../c.md","a/c.md","gz"])"))},
      {"alert returns at once and shows a native box",
       // A modal box would block here until someone closed it; nobody does.
       "const t = performance.now(); alert('Hello from the page'); const took = performance.now() - t;"
       "let boxes = [];"
       "for (let i = 0; i < 100 && boxes.length === 0; ++i) {"
       "  await new Promise((r) => setTimeout(r, 50)); boxes = await __TARNWICK__.invoke('message_boxes');"
       "}"
       "return [took < 1000, boxes];",
       resolves_to(JsonValue::parse(R"([true,["Hello from the page"]])"))},
      {"menu accelerator reaches the menu listener",
       "await __TARNWICK__.currentWindow.setTitle('New title'); await __TARNWICK__.invoke('install_menu');"
       "const fired = await __TARNWICK__.invoke('press_ctrl_n');"
       "return [fired, await waitForMenuIds(1)];",
       resolves_to(JsonValue::parse(R"([true,["new-window"]])"))},
      {"a key the page handles does not reach the menu",
       "window.keys = [];"
       "window.addEventListener('keydown', (e) => { keys.push(e.key); if (e.ctrlKey) e.preventDefault(); });"
       "await __TARNWICK__.invoke('key_ctrl_n');"
       "for (let i = 0; i < 100 && keys.length === 0; ++i) await new Promise((r) => setTimeout(r, 50));"
       "await new Promise((r) => setTimeout(r, 500));"
       "return [keys, await __TARNWICK__.invoke('menu_ids')];",
       resolves_to(JsonValue::parse(R"([["n"],["new-window"]])"))},
      {"a key the page leaves alone fires the accelerator",
       // Keeps the earlier step's preventDefault listener from seeing this key.
       "window.addEventListener('keydown', (e) => e.stopImmediatePropagation(), {capture: true, once: true});"
       "await __TARNWICK__.invoke('key_ctrl_n');"
       "return waitForMenuIds(2);",
       resolves_to(JsonValue::parse(R"(["new-window","new-window"])"))},
  };
  // path.join keeps ".." as given, normalize resolves it, and extname gives only the last suffix,
  // "gz". alert must return within a second while its native box stays up. The first key step
  // expects the page to see "n" with no new menu id; the last one stops that preventDefault
  // listener and expects a second "new-window".
  BridgeHarness harness(std::move(steps));
  EXPECT_EQ(harness.run(), 0);
}

// A hidden window's page lays out at the size the window will be shown at, not at none and then
// once more when it appears.
TEST(GtkBridge, AHiddenWindowsPageHasTheWindowsSize) {
  std::deque<Step> steps = {
      {"the page's size while hidden",
       "return {visible: await __TARNWICK__.currentWindow.isVisible(), width: innerWidth, height: innerHeight};",
       [](const JsonValue& report) {
         // The window is 640 by 480 but hidden; the page must already have the width, and a height
         // that a menu bar may reduce but not beyond 400.
         ASSERT_EQ(report.value("ok", false), true) << report.dump();
         const JsonValue& page = report["value"];
         EXPECT_EQ(page.value("visible", true), false) << report.dump();
         EXPECT_EQ(page.value("width", 0), 640) << report.dump();
         // A menu bar, when there is one, takes its height from the window's.
         EXPECT_GT(page.value("height", 0), 400) << report.dump();
         EXPECT_LE(page.value("height", 0), 480) << report.dump();
       }},
  };
  BridgeHarness harness(std::move(steps));
  // Set before run, since setup reads it when the window is built.
  harness.hidden = true;
  EXPECT_EQ(harness.run(), 0);
}

TEST(GtkBridge, ResizesAreReportedAndClosingTheLastWindowEndsTheLoop) {
  // The resize is checked in the window's reported size, 700 by 500; then the page closes its only
  // window.
  std::deque<Step> steps = {
      {"resize in physical pixels",
       "await __TARNWICK__.invoke('resize_main'); return __TARNWICK__.invoke('resized_to', {width: 700});",
       resolves_to(JsonValue::parse("[700,500]"))},
      {"the page closes its window", "return __TARNWICK__.currentWindow.close();", resolves_to(nullptr)},
  };
  BridgeHarness harness(std::move(steps));
  // The run must end because the last window closed, not through next_step's exit.
  harness.exit_when_done = false;
  EXPECT_EQ(harness.run(), 0);
  // The close request comes before the destruction, both for "main".
  EXPECT_EQ(harness.window_events, (std::vector<std::string>{"close-requested main", "destroyed main"}));
  // A window request made after the loop has ended fails with this text instead of waiting.
  EXPECT_EQ(harness.host_seen["after exit"], "the event loop has ended");
}
