/*
 * Builds the application and handles its events and its exit. AppBuilder collects the backend,
 * plugins, hooks and worker count, then makes one shared AppCore and attaches it to the backend.
 * App owns that core, and AppHandle, Window and WindowBuilder reach it through a shared handle.
 * Window calls go to the backend by label. AppCore runs the hooks under guarded, which turns an
 * escaping exception into an exit request with code 101. Whichever path ends the app (run
 * returning, App being destroyed, a failed attach, or the fallback in exit), finish runs only
 * once: it stops the runtime, saves the changed stores and detaches the backend.
 */
#include <cstdlib>
#include <iostream>

#include "common/app_core.hpp"

namespace platform {

namespace {

// The test works on single bytes, so every byte of a multi-byte UTF-8 character falls outside
// these ASCII ranges and is refused.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

// Empty text passes because the loop never runs, so validate_window_label has to test for
// emptiness itself.
bool all_name_chars(std::string_view s) {
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

}  // namespace

// For example "file:saved" passes, "file saved" fails on the space, and an empty name is accepted.
std::expected<void, std::string> validate_event_name(std::string_view name) {
  if (!all_name_chars(name))
    return std::unexpected("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
  return {};
}

std::expected<void, std::string> validate_window_label(std::string_view label) {
  if (label.empty()) return std::unexpected(std::string("a window label must not be empty"));
  if (!all_name_chars(label))
    return std::unexpected("only alphanumeric, '-', '/', ':', '_' permitted for window labels: " + std::string(label));
  return {};
}

std::string window_not_found_text(std::string_view label) { return "window not found: " + std::string(label); }

// --- AppCore -------------------------------------------------------------------------------------

AppCore::AppCore(std::shared_ptr<Backend> backend, std::shared_ptr<StateRegistry> states, std::vector<Plugin> plugins,
                 Hooks hooks, unsigned runtime_threads, AppContext context)
    : backend_(std::move(backend)),
      states_(std::move(states)),
      hooks_(std::move(hooks)),
      context_(std::move(context)),
      runtime_(std::make_unique<Runtime>(runtime_threads)),
      capability_(context_.capability) {
  // Assigning the scope means that when several OpenerPlugins are given, the last one wins.
  // Several StorePlugins still make one collection. When the data folder cannot be determined, the
  // error text is kept inside the collection rather than failing construction.
  for (auto& p : plugins) {
    // Without an OpenerPlugin the scope stays empty (nullopt), which open_url reports as an
    // unregistered plugin. An OpenerPlugin with no patterns refuses every url, since no pattern
    // can match.
    if (auto* opener = std::get_if<OpenerPlugin>(&p)) {
      opener_scope_ = opener->allowed_urls;
    } else if (std::holds_alternative<StorePlugin>(p)) {
      if (!stores_) {
        auto dir = context_.data_dir ? std::expected<std::filesystem::path, std::string>(*context_.data_dir)
                                     : app_data_dir(context_.identifier);
        stores_ = std::make_unique<StoreCollection>(std::move(dir));
      }
    }
  }
}

AppCore::~AppCore() = default;

void AppCore::ready() {
  guarded("setup hook", [&] {
    if (!hooks_.setup) return;
    // A setup error does not throw. It is printed and becomes the same exit code 101 that guarded
    // uses for exceptions. The result of the exit request is ignored.
    auto r = hooks_.setup(handle());
    if (!r) {
      std::cerr << "Failed to setup app: " << r.error() << "\n";
      (void)backend_->request_exit(101);
    }
  });
}

void AppCore::command(CommandCall call) {
  guarded("command handler", [&] {
    // A hook that answered but returned false gets no second answer. Only a call that was neither
    // taken nor answered is rejected, for example "Command save not found".
    bool taken = hooks_.command && hooks_.command(call);
    if (!taken && !call.answered()) call.reject_text("Command " + call.name() + " not found");
  });
}

void AppCore::window_event(const std::string& label, const WindowEvent& event) {
  // This runs outside guarded and before the hook, so the label's page listeners are dropped even
  // when the hook throws. A later window with the same label starts with none.
  if (event.kind == WindowEvent::Kind::Destroyed) page_listeners_.forget(label);
  guarded("window-event handler", [&] {
    if (hooks_.window_event) hooks_.window_event(Window(handle(), label), event);
  });
}

void AppCore::menu_event(const std::string& id) {
  std::vector<std::function<void(const AppHandle&, const std::string&)>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    // The handlers are copied under the lock and called outside it, so a handler may add menu
    // listeners without deadlocking. A listener added this way first runs on the next event. One
    // throwing handler stops the rest.
    handlers = menu_listeners_;
  }
  guarded("menu-event handler", [&] {
    auto app = handle();
    for (auto& h : handlers) h(app, id);
  });
}

std::uint64_t AppCore::listen(std::string event, std::function<void(const JsonText&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  // Ids start at 1 and only grow, so an id is never reused. Unlisten with an unknown id erases
  // nothing.
  const auto id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

void AppCore::unlisten(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void AppCore::notify_listeners(std::string_view event, const JsonText& payload) {
  std::vector<std::function<void(const JsonText&)>> matching;
  {
    std::lock_guard lock(listeners_mutex_);
    // Only exact name matches are taken, in id order, which is the order of registration. The
    // calls happen outside the lock, and their exceptions reach the emitter.
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) matching.push_back(entry.second);
  }
  for (auto& h : matching) h(payload);
}

void AppCore::add_menu_listener(std::function<void(const AppHandle&, const std::string&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  menu_listeners_.push_back(std::move(handler));
}

int AppCore::run() {
  const int code = backend_->run();
  finish();
  return code;
}

// exchange makes this run once even when exit and App destruction race. Save failures are only
// printed and do not change the exit code.
void AppCore::finish() {
  if (finished_.exchange(true)) return;
  // Tasks first, so that none of them writes a store after its last save.
  runtime_->shutdown();
  if (stores_)
    for (const auto& err : stores_->save_all()) std::cerr << "failed to save a store at exit: " << err << "\n";
  backend_->detach();
}

// --- AppHandle -----------------------------------------------------------------------------------

StateRegistry& AppHandle::states() const { return core_->states(); }
Runtime& AppHandle::runtime() const { return core_->runtime(); }
const AppContext& AppHandle::context() const { return core_->context(); }

std::expected<std::shared_ptr<Store>, std::string> AppHandle::open_store(std::string_view file_name) const {
  auto* stores = core_->stores();
  if (!stores) return std::unexpected(std::string("the store plugin is not registered"));
  return stores->open(file_name);
}

Dialog& AppHandle::dialog() const { return core_->backend().dialog(); }
Opener& AppHandle::opener() const { return core_->backend().opener(); }

std::expected<void, std::string> AppHandle::open_url(std::string_view url) const {
  const auto& scope = core_->opener_scope();
  if (!scope) return std::unexpected(std::string("the opener plugin is not registered"));
  if (auto ok = check_url_scope(url, *scope); !ok) return ok;
  return opener().open_url(url);
}

std::optional<Window> AppHandle::find_window(std::string_view label) const {
  // A Window holds only the handle and the label. This check applies only at lookup, and each
  // later call asks the backend by label again.
  if (!core_->backend().has_window(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

std::vector<Window> AppHandle::webview_windows() const {
  std::vector<Window> out;
  for (auto& label : core_->backend().window_labels()) out.emplace_back(*this, std::move(label));
  return out;
}

std::expected<void, std::string> AppHandle::emit_to_all(std::string_view event, const JsonText& payload) const {
  if (auto ok = validate_event_name(event); !ok) return ok;
  std::expected<void, std::string> result;
  // A failing window does not stop the loop. The first error is kept, and the in-process listeners
  // are still notified after every page.
  for (const auto& label : core_->backend().window_labels()) {
    const std::vector<std::uint64_t> listeners = core_->page_listeners().of(label, event);
    auto r = core_->backend().emit_to_page(label, event, payload, listeners);
    // A window that closed meanwhile does not make the broadcast fail.
    if (!r && result && core_->backend().has_window(label)) result = std::move(r);
  }
  core_->notify_listeners(event, payload);
  return result;
}

std::expected<void, std::string> AppHandle::emit_to_window(std::string_view label, std::string_view event,
                                                           const JsonText& payload) const {
  // Unlike emit_to_all, this notifies no in-process listeners. The window must exist at the time
  // of the call.
  if (auto ok = validate_event_name(event); !ok) return ok;
  if (!core_->backend().has_window(label)) return std::unexpected(window_not_found_text(label));
  return core_->backend().emit_to_page(label, event, payload, core_->page_listeners().of(label, event));
}

std::uint64_t AppHandle::listen(std::string event, std::function<void(const JsonText&)> handler) const {
  return core_->listen(std::move(event), std::move(handler));
}
void AppHandle::unlisten(std::uint64_t id) const { core_->unlisten(id); }

std::expected<void, std::string> AppHandle::set_menu(const Menu& menu) const {
  if (auto ok = validate_menu(menu); !ok) return ok;
  return core_->backend().set_menu(menu);
}

void AppHandle::on_menu_event(std::function<void(const AppHandle&, const std::string&)> handler) const {
  core_->add_menu_listener(std::move(handler));
}

std::expected<std::optional<Monitor>, std::string> AppHandle::primary_monitor() const {
  return core_->backend().primary_monitor();
}

std::expected<void, std::string> AppHandle::request_exit(int code) const { return core_->backend().request_exit(code); }

// When the request succeeds, the loop ends and run calls finish. When it fails, finish runs here
// and std::exit never returns. A later App destructor finds finish already done.
void AppHandle::exit(int code) const {
  auto r = core_->backend().request_exit(code);
  if (r) return;
  std::cerr << "failed to exit: " << r.error() << "\n";
  core_->finish();
  std::exit(code);
}

void AppHandle::run_on_main_thread(std::function<void()> job) const { core_->backend().post(std::move(job)); }

// --- Window --------------------------------------------------------------------------------------

std::expected<std::string, std::string> Window::title() const { return app_.core()->backend().window_title(label_); }
std::expected<void, std::string> Window::set_title(std::string_view title) const {
  return app_.core()->backend().set_window_title(label_, title);
}
std::expected<void, std::string> Window::show() const { return app_.core()->backend().show_window(label_); }
std::expected<void, std::string> Window::hide() const { return app_.core()->backend().hide_window(label_); }
std::expected<void, std::string> Window::focus() const { return app_.core()->backend().focus_window(label_); }
std::expected<bool, std::string> Window::is_visible() const {
  return app_.core()->backend().is_window_visible(label_);
}
std::expected<PhysicalSize, std::string> Window::inner_size() const {
  return app_.core()->backend().window_inner_size(label_);
}
std::expected<void, std::string> Window::eval_script(std::string_view script) const {
  return app_.core()->backend().eval_script(label_, script);
}
std::expected<void, std::string> Window::close() const { return app_.core()->backend().close_window(label_); }
// Going through emit_to_window applies the event-name and window-exists checks.
std::expected<void, std::string> Window::emit(std::string_view event, const JsonText& payload) const {
  return app_.emit_to_window(label_, event, payload);
}

// --- WindowBuilder -------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(AppHandle app, std::string label, std::string page) : app_(std::move(app)) {
  spec_.label = std::move(label);
  spec_.page = std::move(page);
}
WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
// The values are only checked in build.
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.width = width;
  spec_.height = height;
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool visible) {
  spec_.visible = visible;
  return *this;
}
// Scripts accumulate in call order. The other setters replace earlier values.
WindowBuilder& WindowBuilder::init_script(std::string script) {
  spec_.init_scripts.push_back(std::move(script));
  return *this;
}

// The checks run in this order: label, size, duplicate label, creation. The negated comparisons
// also refuse a NaN size. A second build after a success fails because the label now exists.
std::expected<Window, std::string> WindowBuilder::build() {
  if (auto ok = validate_window_label(spec_.label); !ok) return std::unexpected(ok.error());
  if (!(spec_.width > 0) || !(spec_.height > 0))
    return std::unexpected(std::string("a window needs a positive inner size"));
  auto& backend = app_.core()->backend();
  if (backend.has_window(spec_.label))
    return std::unexpected("a window with the label `" + spec_.label + "` already exists");
  if (auto ok = backend.create_window(spec_); !ok) return std::unexpected(ok.error());
  return Window(app_, spec_.label);
}

// --- AppBuilder / App ----------------------------------------------------------------------------

AppBuilder::AppBuilder(std::shared_ptr<Backend> backend)
    : backend_(std::move(backend)), states_(std::make_shared<StateRegistry>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::runtime_threads(unsigned workers) {
  runtime_threads_ = workers;
  return *this;
}

std::expected<App, std::string> AppBuilder::build(AppContext context) {
  if (!backend_) return std::unexpected(std::string("no window-system backend"));
  // The plugins, hooks and context are moved into the core. The backend and state registry are
  // shared with it.
  auto core = std::make_shared<AppCore>(
      backend_, states_, std::move(plugins_),
      AppCore::Hooks{std::move(command_handler_), std::move(setup_), std::move(window_event_handler_)},
      runtime_threads_, std::move(context));
  if (auto ok = backend_->attach(*core, core->context()); !ok) {
    // A failed attach still runs the full exit sequence before the error returns and the core is
    // dropped.
    core->finish();
    return std::unexpected(ok.error());
  }
  return App(std::move(core));
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
// The app's own core is finished before it takes the other's. The moved-from App keeps a null
// core_, so its destruction does nothing.
App& App::operator=(App&& other) noexcept {
  if (this != &other) {
    shutdown();
    core_ = std::move(other.core_);
  }
  return *this;
}
App::~App() { shutdown(); }

AppHandle App::handle() const { return AppHandle(core_); }
int App::run() { return core_->run(); }
// A moved-from App has no core, so shutdown and the destructor skip it.
void App::shutdown() {
  if (core_) core_->finish();
}

}  // namespace platform
