// The window system behind the application interface. A backend implements this; the
// application core (which owns state, runtime, stores and hooks) sits in front of it.
//
// Window operations may be called from any thread. A backend with a main-thread event loop posts
// them there and waits for the answer when it needs one. The calls into BackendEvents must be
// made on the backend's main thread (the headless backend uses the calling thread).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace platform {

// One call from a page, as the page bridge sends it: the page's own id for the answer, the
// command or framework operation by name, and its arguments.
struct PageCall {
  std::uint64_t id = 0;
  std::string name;
  JsonValue args = JsonValue::object();
};

// What the backend reports to the application core.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The event loop has started: runs the setup hook. A failure is reported on standard error as
  // "Failed to setup app: " + text and ends the loop with exit code 101.
  virtual void ready() = 0;
  // A message from the page of window `label`, as its bridge sent it. The core decodes it, checks
  // a framework operation against the capability, runs it or hands a host command to the command
  // handler, and answers through Backend::answer_page. Messages without a usable id are dropped.
  virtual void page_message(const std::string& label, std::string_view message) = 0;
  // The same for a call that is already decoded.
  virtual void page_call(const std::string& label, PageCall call) = 0;
  // A host command, past the page protocol. The core routes it to the command handler; a
  // declined call is answered with "Command NAME not found".
  virtual void command(CommandCall call) = 0;
  // A window event; for CloseRequested the backend closes the window after this returns.
  virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
  virtual void menu_event(const std::string& id) = 0;
  // The handle that command calls and windows carry.
  virtual AppHandle handle() = 0;
};

// The framework operations that only the window system can run (windows, menus, dialogs, the
// web view). The core runs the backend-neutral ones itself and asks these for the rest.
class NativeOperations {
 public:
  virtual ~NativeOperations() = default;
  // Runs and answers `call`, an operation the capability allows, on the main thread; false when
  // this window system has no operation of that name.
  virtual bool run(CommandCall& call) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by AppBuilder::build, before anything else. `events` outlives the backend's use.
  virtual std::expected<void, std::string> attach(BackendEvents& events, const AppContext& context) = 0;
  // Runs the event loop on the calling thread: calls events.ready() first, returns the exit code
  // once an exit was requested or the last window has closed (code 0).
  virtual int run() = 0;
  virtual std::expected<void, std::string> request_exit(int code) = 0;
  virtual void post(std::function<void()> job) = 0;
  // Called by the core once the loop has ended and the core has cleaned up.
  virtual void detach() {}

  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::expected<std::string, std::string> window_title(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_window_title(std::string_view label, std::string_view title) = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_window_visible(std::string_view label) = 0;
  virtual std::expected<PhysicalSize, std::string> window_inner_size(std::string_view label) = 0;
  virtual std::expected<void, std::string> eval_script(std::string_view label, std::string_view script) = 0;
  // Close request: deliver CloseRequested through events.window_event, then close the window,
  // then deliver Destroyed.
  virtual std::expected<void, std::string> close_window(std::string_view label) = 0;
  // Delivers an event with its JSON payload to the page's listeners `listeners` of that event.
  virtual std::expected<void, std::string> emit_to_page(std::string_view label, std::string_view event,
                                                        const JsonText& payload,
                                                        std::span<const std::uint64_t> listeners) = 0;
  // The answer to the page's call `id`: settles the call's promise in the page, which resolves
  // with `json` when `ok` and is rejected with it otherwise. Dropped when the window has gone.
  // Any thread.
  virtual void answer_page(std::string_view label, std::uint64_t id, bool ok, JsonText json) = 0;

  virtual std::expected<void, std::string> set_menu(const Menu& menu) = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;

  virtual Dialog& dialog() = 0;
  virtual Opener& opener() = 0;
  virtual NativeOperations& native_operations() = 0;
  // The window system's name and version, as the app facility reports it.
  virtual std::string framework_version() const = 0;
};

// The text of a failed operation on a window that does not exist.
std::string window_not_found_text(std::string_view label);

}  // namespace platform
