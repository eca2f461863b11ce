// The window system behind the application interface. A backend implements this; the
// application core (which owns state, runtime, stores and hooks) sits in front of it.
//
// Window operations may be called from any thread. A backend with a main-thread event loop posts
// them there and waits for the answer when it needs one. The calls into BackendEvents must be
// made on the backend's main thread (the headless backend uses the calling thread).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace platform {

// What the backend reports to the application core.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The event loop has started: runs the setup hook. A failure is reported on standard error as
  // "Failed to setup app: " + text and ends the loop with exit code 101.
  virtual void ready() = 0;
  // A page called a command. The core routes it to the command handler; a declined call is
  // answered with "Command NAME not found".
  virtual void command(CommandCall call) = 0;
  // A window event; for CloseRequested the backend closes the window after this returns.
  virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
  virtual void menu_event(const std::string& id) = 0;
  // The handle that command calls and windows carry.
  virtual AppHandle handle() = 0;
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
  // Delivers an event with its JSON payload to the window's page.
  virtual std::expected<void, std::string> emit_to_page(std::string_view label, std::string_view event,
                                                        const JsonText& payload) = 0;

  virtual std::expected<void, std::string> set_menu(const Menu& menu) = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor() = 0;

  virtual Dialog& dialog() = 0;
  virtual Opener& opener() = 0;
};

// The text of a failed operation on a window that does not exist.
std::string window_not_found_text(std::string_view label);

}  // namespace platform
