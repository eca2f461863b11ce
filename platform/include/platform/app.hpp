// The application interface the host is written against: the application handle and its
// services, windows, events, menus, command calls, and the builder. Two backends implement the
// window system behind it (see backend.hpp): GTK for real windows, headless for tests.
//
// Every window operation may be called from any thread; a backend with a main-thread event loop
// posts it there.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json.hpp"
#include "platform/menu.hpp"
#include "platform/runtime.hpp"
#include "platform/services.hpp"
#include "platform/state.hpp"
#include "platform/store.hpp"

namespace platform {

class AppCore;
class Backend;
class Window;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalSize size;  // physical pixels
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale_factor = 1.0;
};

struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, ThemeChanged, FileDrop };
  Kind kind = Kind::Resized;
  PhysicalSize size;        // Resized: the new inner size
  bool focused = false;     // Focused
  double scale_factor = 1;  // ScaleFactorChanged
};

// A file the embedded web pages are served from.
struct Asset {
  std::string mime_type;
  std::string bytes;  // decoded content
};

// What the build fixes about the application.
struct AppContext {
  std::string identifier;  // names the data folders
  std::string product_name;
  std::string version;
  // The embedded file for a page path such as "index.html", or nothing.
  std::function<std::optional<Asset>(std::string_view path)> resolve_asset;
  // Framework and plugin operations that pages may call; any other is refused.
  std::vector<std::string> capability;
  // Overrides the data folder derived from the identifier (tests use a temporary folder).
  std::optional<std::filesystem::path> data_dir;
  // The icon of every window: rows top to bottom, four bytes a pixel (red, green, blue, alpha).
  struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const unsigned char> rgba;
  } window_icon;
};

// Plugins the builder can register.
struct OpenerPlugin {
  std::vector<std::string> allowed_urls;  // patterns for check_url_scope
};
struct StorePlugin {};
struct DialogPlugin {};
using Plugin = std::variant<OpenerPlugin, StorePlugin, DialogPlugin>;

// A cheap, copyable handle to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  StateRegistry& states() const;
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return states().manage<T>(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return states().try_get<T>();
  }

  Runtime& runtime() const;
  const AppContext& context() const;

  // The shared store of the file; needs the store plugin.
  std::expected<std::shared_ptr<Store>, std::string> open_store(std::string_view file_name) const;
  Dialog& dialog() const;
  Opener& opener() const;
  // Opens `url` with the default handler when the opener's scope admits it.
  std::expected<void, std::string> open_url(std::string_view url) const;

  std::optional<Window> find_window(std::string_view label) const;
  // Every web-view window, in the backend's own order.
  std::vector<Window> webview_windows() const;

  // Checks the event name, then delivers the payload to every window's page and to the host's
  // own listeners of that event.
  std::expected<void, std::string> emit_to_all(std::string_view event, const JsonText& payload) const;
  std::expected<void, std::string> emit_to_window(std::string_view label, std::string_view event,
                                                  const JsonText& payload) const;
  // Host listeners of events sent with emit_to_all. The result identifies the listener.
  std::uint64_t listen(std::string event, std::function<void(const JsonText& payload)> handler) const;
  void unlisten(std::uint64_t id) const;

  // Replaces the application's menu as a whole.
  std::expected<void, std::string> set_menu(const Menu& menu) const;
  void on_menu_event(std::function<void(const AppHandle& app, const std::string& id)> handler) const;

  // The primary monitor (the one holding the screen origin), or none.
  std::expected<std::optional<Monitor>, std::string> primary_monitor() const;

  // Asks the event loop to end with `code`.
  std::expected<void, std::string> request_exit(int code) const;
  // request_exit; if the request cannot be delivered, logs "failed to exit: " + cause, cleans up
  // and ends the process with `code` at once.
  void exit(int code) const;
  // Runs `job` on the main thread.
  void run_on_main_thread(std::function<void()> job) const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// A window, by label. Operations on a window that has closed fail.
class Window {
 public:
  Window(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  const AppHandle& app() const { return app_; }

  std::expected<std::string, std::string> title() const;
  std::expected<void, std::string> set_title(std::string_view title) const;
  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> focus() const;
  std::expected<bool, std::string> is_visible() const;
  std::expected<PhysicalSize, std::string> inner_size() const;
  // Hands the script to the page; does not wait for it to run.
  std::expected<void, std::string> eval_script(std::string_view script) const;
  // Asks the window to close: the window-event handler sees CloseRequested, then it is gone.
  std::expected<void, std::string> close() const;
  std::expected<void, std::string> emit(std::string_view event, const JsonText& payload) const;

 private:
  AppHandle app_;
  std::string label_;
};

struct WindowSpec {
  std::string label;
  std::string page;  // application page path, such as "index.html"
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool visible = true;
  std::vector<std::string> init_scripts;  // run in the page before its own scripts
};

class WindowBuilder {
 public:
  WindowBuilder(AppHandle app, std::string label, std::string page);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& visible(bool visible);
  WindowBuilder& init_script(std::string script);
  // The window exists and is listed when this returns; otherwise the framework's error.
  std::expected<Window, std::string> build();
  const WindowSpec& spec() const { return spec_; }

 private:
  AppHandle app_;
  WindowSpec spec_;
};

// Checks an event name: "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + name.
std::expected<void, std::string> validate_event_name(std::string_view name);
// Window labels follow the same character rule; the error names the label.
std::expected<void, std::string> validate_window_label(std::string_view label);

// One call of a host command from a page. Move-only; answered exactly once. A call dropped
// without an answer is rejected, so a page never waits for ever.
class CommandCall {
 public:
  // How an answer goes back: ok with the result's JSON, or a rejection with its JSON.
  using ResponseFn = std::function<void(bool ok, JsonText json)>;
  // The arguments: a JSON object, or raw bytes.
  using Body = std::variant<JsonValue, std::string>;

  CommandCall(AppHandle app, std::string window_label, std::string name, Body body, ResponseFn respond,
              std::string capability = {});
  CommandCall(CommandCall&&) noexcept;
  CommandCall& operator=(CommandCall&&) noexcept;
  CommandCall(const CommandCall&) = delete;
  CommandCall& operator=(const CommandCall&) = delete;
  ~CommandCall();

  const std::string& name() const { return name_; }
  const AppHandle& app() const { return app_; }
  Window window() const { return Window(app_, window_label_); }
  const std::string& window_label() const { return window_label_; }
  bool is_raw() const { return std::holds_alternative<std::string>(body_); }
  const Body& body() const { return body_; }
  const std::string& capability() const { return capability_; }

  // The argument reader. Each gives the value or the rejection text
  // "invalid args `KEY` for command `NAME`: " + cause.
  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<bool, std::string> flag(std::string_view key) const;
  // A required key decoded by `decode`, whose error text becomes the cause.
  template <class T>
  std::expected<T, std::string> decode(std::string_view key,
                                       const std::function<std::expected<T, std::string>(const JsonValue&)>& decode_fn) const {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    auto r = decode_fn(**v);
    if (!r) return std::unexpected(rejection(key, r.error()));
    return r;
  }
  // The same with the result type taken from `decode_fn`, which returns std::expected<T, std::string>.
  template <class F>
  auto decode(std::string_view key, F&& decode_fn) const -> std::invoke_result_t<F&, const JsonValue&> {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    auto r = decode_fn(**v);
    if (!r) return std::unexpected(rejection(key, r.error()));
    return r;
  }
  // The value of a key, or null when the key is missing (raw bytes give the bytes-payload text).
  std::expected<const JsonValue*, std::string> optional_value(std::string_view key) const;

  void resolve(const JsonText& result);
  void resolve(const JsonValue& result) { resolve(JsonText::from(result)); }
  void reject(const JsonText& error);
  // Rejects with `message` as a JSON string.
  void reject_text(std::string_view message) { reject(JsonText::string(message)); }
  bool answered() const;

  // The full rejection text for a key and a cause.
  std::string rejection(std::string_view key, std::string_view cause) const;

 private:
  std::expected<const JsonValue*, std::string> required(std::string_view key) const;
  void answer(bool ok, const JsonText& json);

  AppHandle app_;
  std::string window_label_;
  std::string name_;
  Body body_;
  ResponseFn respond_;
  std::string capability_;
  bool answered_ = false;
};

// Describes a JSON value for a type error: `string "x"`, `integer 5`, `floating point 1.5`,
// `boolean true`, `null`, `sequence`, `map`.
std::string describe_json_value(const JsonValue& value);

// Returns true when the call was taken (answered, or handed to a task that answers it), false
// to decline it: the framework then answers "Command " + name + " not found".
using CommandHandler = std::function<bool(CommandCall& call)>;
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle& app)>;
using WindowEventHandler = std::function<void(const Window& window, const WindowEvent& event)>;

class App;

class AppBuilder {
 public:
  explicit AppBuilder(std::shared_ptr<Backend> backend);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_->manage<T>(std::move(value));
    return *this;
  }
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // Worker threads of the runtime (0: one per core, at least two).
  AppBuilder& runtime_threads(unsigned workers);

  std::expected<App, std::string> build(AppContext context);

 private:
  std::shared_ptr<Backend> backend_;
  std::shared_ptr<StateRegistry> states_;
  std::vector<Plugin> plugins_;
  CommandHandler command_handler_;
  SetupHook setup_;
  WindowEventHandler window_event_handler_;
  unsigned runtime_threads_ = 0;
};

// The built application. run() hands the calling thread to the event loop; when the loop ends
// every open store is written again, the runtime stops and the exit code is returned.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;
  int run();
  // The exit sequence without running the loop (tests that drive the backend directly). Runs at
  // most once; the destructor calls it too.
  void shutdown();

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace platform
