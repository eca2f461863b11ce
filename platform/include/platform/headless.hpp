// A window system without windows, for tests. Windows are in-memory records; the primary
// monitor, window events, menu choices, user closes, page command calls, dialog answers and
// operation failures are injected by the test.
//
// Hooks run on the calling thread, or on the loop thread while run() is active.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace platform {

struct HeadlessWindowRecord {
  WindowSpec spec;  // as built
  std::string title;
  double width = 0;  // logical
  double height = 0;
  bool visible = false;
  bool focused = false;
  int show_requests = 0;
  int focus_requests = 0;
  std::vector<std::string> scripts;  // eval_script calls, in order
  struct Event {
    std::string name;
    std::string payload;                  // JSON text
    std::vector<std::uint64_t> listeners;  // the page's listeners it was handed to
  };
  std::vector<Event> events;
  bool holds_close = false;    // the page holds off the window manager's close and the exit
  bool close_waiting = false;  // a window manager's close waits for the page
};

struct HeadlessResponse {
  bool ok = false;
  std::string json;  // the result, or the rejection
};

class HeadlessDialog : public Dialog {
 public:
  void open_file(OpenFileOptions options, std::function<void(std::optional<std::string>)> done) override;
  void message(std::string title, std::string text) override;

  // The next open_file answers this; without a queued answer it is cancelled.
  void push_answer(std::optional<std::string> path);
  // Holds open_file calls until release_pending answers them (for waiting-dialog tests).
  void set_holding(bool holding);
  void release_pending(std::optional<std::string> path);
  std::vector<OpenFileOptions> requests() const;
  std::vector<std::pair<std::string, std::string>> messages() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  bool holding_ = false;
  std::vector<std::function<void(std::optional<std::string>)>> pending_;
  std::vector<OpenFileOptions> requests_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

class HeadlessOpener : public Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::vector<std::string> opened() const;
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> fail_;
};

class HeadlessBackend : public Backend {
 public:
  // Operations whose next calls a test can make fail.
  enum class Op { CreateWindow, SetMenu, Title, Show, Focus, EvalScript, Emit, Monitor, RequestExit };

  HeadlessBackend();
  ~HeadlessBackend() override;

  // --- test controls ---
  void set_primary_monitor(std::optional<Monitor> monitor);
  void set_monitor_error(std::optional<std::string> error);
  // Every later call of `op` fails with `error` (nullopt: succeeds again).
  void fail(Op op, std::optional<std::string> error);

  std::optional<HeadlessWindowRecord> window(std::string_view label) const;
  std::vector<std::string> labels() const;
  std::optional<Menu> menu() const;  // the installed menu
  int menu_installs() const;
  std::optional<int> exit_requested() const;
  // Waits until the window has received `count` events named `event` (or ran `count` scripts);
  // false on timeout. For tests of delayed work, in place of fixed sleeps.
  bool wait_for_events(std::string_view label, std::string_view event, std::size_t count,
                       std::chrono::milliseconds timeout);
  bool wait_for_scripts(std::string_view label, std::size_t count, std::chrono::milliseconds timeout);

  // A page calls a command or a framework operation through the page protocol, as a real page's
  // bridge does; the future gets the answer ("Command X not found" when declined, the
  // capability's refusal for an operation it does not list).
  std::future<HeadlessResponse> invoke(std::string_view window_label, std::string_view command, JsonValue args);
  // A page's bridge sends `message` (one JSON text a call). Answers to ids that invoke did not
  // hand out are kept in page_answers().
  void send_page_message(std::string_view window_label, std::string message);
  struct PageAnswer {
    std::string label;
    std::uint64_t id = 0;
    bool ok = false;
    std::string json;
  };
  std::vector<PageAnswer> page_answers() const;
  // A host command with raw bytes for arguments, handed to the command handler directly.
  std::future<HeadlessResponse> invoke_raw(std::string_view window_label, std::string_view command, std::string bytes);
  void send_window_event(std::string_view label, const WindowEvent& event);
  void choose_menu_item(std::string_view id);
  // The user closes the window by the window manager (close request, then the window is gone).
  // A window whose page holds its close keeps it until the page lets go.
  void user_close(std::string_view label);
  // The window's page holds off the window manager's close and the exit, as a page that is still
  // saving does on the real backend; letting go completes what waited for it.
  void hold_close(std::string_view label, bool holding);
  // The bound for held pages passes: every page lets go.
  void expire_close_bound();

  HeadlessDialog& headless_dialog() { return dialog_; }
  HeadlessOpener& headless_opener() { return opener_; }

  // --- Backend ---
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
  Dialog& dialog() override { return dialog_; }
  Opener& opener() override { return opener_; }
  NativeOperations& native_operations() override { return native_; }
  std::string framework_version() const override { return "headless"; }

 private:
  std::optional<std::string> failure(Op op) const;
  // Runs `job` on the loop thread while run() is active, else right here.
  void on_main(std::function<void()> job);
  std::future<HeadlessResponse> deliver(std::string label, std::string command, CommandCall::Body body);
  void let_go(const std::vector<std::string>& labels);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  BackendEvents* events_ = nullptr;
  std::map<std::string, HeadlessWindowRecord, std::less<>> windows_;  // by label
  std::optional<Menu> menu_;
  int menu_installs_ = 0;
  std::optional<Monitor> monitor_;
  std::optional<std::string> monitor_error_;
  std::map<Op, std::string> failures_;
  std::optional<int> exit_code_;
  std::optional<int> exit_waiting_;  // an exit that waits for held pages
  bool running_ = false;
  std::thread::id loop_thread_;
  std::deque<std::function<void()>> jobs_;
  HeadlessDialog dialog_;
  HeadlessOpener opener_;
  // Windows without a window system have no operations of their own.
  struct NoNativeOperations final : NativeOperations {
    bool run(CommandCall&) override { return false; }
  } native_;
  std::uint64_t next_call_ = std::uint64_t{1} << 48;  // far from the ids a test writes into its messages
  std::map<std::uint64_t, std::shared_ptr<std::promise<HeadlessResponse>>> pending_calls_;
  std::vector<PageAnswer> page_answers_;
};

}  // namespace platform
