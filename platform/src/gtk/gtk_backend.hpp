// The GTK 3 + WebKitGTK window system behind the application interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/backend.hpp"
#include "platform/gtk.hpp"

#include "gtk_handles.hpp"

namespace platform::gtk {

class GtkDialog;
class GtkOpener;

// One window: the menu bar above the web view.
struct NativeWindow {
  std::string label;
  std::string page_uri;  // the app page the web view shows, and the only one it may show
  std::string channel_token;  // carried by every call of the page's bridge
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  GObjectRef<GtkAccelGroup> accel_group;
  WebKitWebView* view = nullptr;
  GObjectRef<WebKitUserContentManager> content;
  PhysicalSize last_size;
  bool always_on_top = false;
  bool closing = false;
  bool handed_to_automation = false;
  // A close that waits for the page's before-unload handling (window manager, Quit): the page
  // may hold its window while it saves, up to a deadline (monotonic microseconds).
  bool page_close_pending = false;
  gint64 page_close_deadline = 0;
  guint page_close_timer = 0;
  bool page_close_asked = false;  // a question to the page is out
  // The page let go during an exit: the window is hidden and goes when the loop ends, or closes
  // when another page keeps its window and so ends the exit.
  bool released_for_exit = false;
};

class GtkBackend;

// The framework operations that need GTK or WebKit.
class GtkOperations final : public NativeOperations {
 public:
  explicit GtkOperations(GtkBackend& backend) : backend_(backend) {}
  bool run(CommandCall& call) override;

 private:
  GtkBackend& backend_;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  std::expected<void, std::string> attach(BackendEvents& events, const AppContext& context) override;
  int run() override;
  std::expected<void, std::string> request_exit(int code) override;
  void post(std::function<void()> job) override;
  void detach() override;

  std::expected<void, std::string> create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  std::expected<std::string, std::string> window_title(std::string_view label) override;
  std::expected<void, std::string> set_window_title(std::string_view label, std::string_view title) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<bool, std::string> is_window_visible(std::string_view label) override;
  std::expected<PhysicalSize, std::string> window_inner_size(std::string_view label) override;
  std::expected<void, std::string> eval_script(std::string_view label, std::string_view script) override;
  std::expected<void, std::string> close_window(std::string_view label) override;
  std::expected<void, std::string> emit_to_page(std::string_view label, std::string_view event,
                                                const JsonText& payload,
                                                std::span<const std::uint64_t> listeners) override;
  void answer_page(std::string_view label, std::uint64_t id, bool ok, JsonText json) override;
  std::expected<void, std::string> set_menu(const Menu& menu) override;
  std::expected<std::optional<Monitor>, std::string> primary_monitor() override;
  Dialog& dialog() override;
  Opener& opener() override;
  NativeOperations& native_operations() override { return operations_; }
  std::string framework_version() const override;

  // --- used by the operations table and the signal handlers (main thread only) ---
  NativeWindow* find(std::string_view label);
  BackendEvents& events() { return *events_; }
  const AppContext& context() const { return context_; }
  GtkDialog& gtk_dialog() { return *dialog_; }
  // Runs a handler from the event loop; a failure that escapes it ends the loop with 101.
  void guard(const char* where, const std::function<void()>& body);
  void begin_close(NativeWindow& window);
  // Asks the page first: its before-unload listeners run, and a page that cancels the event
  // keeps the window while it finishes; asked again until it lets go or the bound has passed.
  void close_through_page(NativeWindow& window);
  std::optional<Monitor> monitor_info(GdkMonitor* monitor) const;
  // The window's menu bar read back from its widgets.
  std::expected<std::vector<NativeMenuNode>, std::string> menu_bar_of(std::string_view label);
  std::expected<void, std::string> resize(std::string_view label, int width, int height);

  // How often a page that holds its window is asked again, and how long it may hold it.
  static constexpr guint kPageCloseRetryMs = 100;
  static constexpr gint64 kPageCloseBoundUs = 5 * G_USEC_PER_SEC;

 private:
  // Runs `job` on the main thread and waits for it (directly when already there).
  template <class T>
  T on_main(std::function<T()> job);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
  static void on_scheme_request(WebKitURISchemeRequest*, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer);

  // Settles the page's call `id`; dropped when the window has gone. Main thread.
  void settle(const std::string& label, std::uint64_t id, bool ok, const std::string& json);
  void install_menu(NativeWindow& window);
  void finish_close(const std::string& label);
  void page_let_go(NativeWindow& window);
  void stop_page_close(NativeWindow& window);
  void ask_page_to_close(NativeWindow& window);
  void begin_exit();
  // A page kept its window during the exit: the exit ends there and the program goes on.
  void abandon_exit();
  void end_exit_when_released();
  void destroy_all();

  BackendEvents* events_ = nullptr;
  AppContext context_;
  std::thread::id main_thread_;
  GObjectRef<WebKitWebContext> web_context_;
  MainLoopRef loop_;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::vector<std::string> order_;  // labels in creation order
  std::optional<Menu> menu_;
  GObjectRef<GdkPixbuf> icon_;
  std::atomic<bool> exit_requested_ = false;
  std::atomic<bool> loop_ended_ = false;
  bool tearing_down_ = false;
  // An exit was requested: pages are closing; the loop ends once every one has let go.
  bool exiting_ = false;
  // Answers from tasks check this before they touch the backend.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int exit_code_ = 0;
  bool automation_ = false;
  std::unique_ptr<GtkDialog> dialog_;
  std::unique_ptr<GtkOpener> opener_;
  GtkOperations operations_{*this};
};

}  // namespace platform::gtk
