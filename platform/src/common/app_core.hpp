// The application core: what both backends share (state, runtime, stores, hooks, listeners).
#pragma once

#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/backend.hpp"

#include "common/capability.hpp"
#include "common/event_listeners.hpp"

namespace platform {

// Both the backend's event receiver and the shared object behind every AppHandle. It holds the
// hooks, the runtime, the optional stores and opener scope, and the listener tables. handle uses
// shared_from_this, so the core must be owned by a shared_ptr, as AppBuilder::build creates it.
class AppCore : public BackendEvents, public std::enable_shared_from_this<AppCore> {
 public:
  struct Hooks {
    CommandHandler command;
    SetupHook setup;
    WindowEventHandler window_event;
  };

  AppCore(std::shared_ptr<Backend> backend, std::shared_ptr<StateRegistry> states, std::vector<Plugin> plugins,
          Hooks hooks, unsigned runtime_threads, AppContext context);
  ~AppCore() override;

  void ready() override;
  void page_message(const std::string& label, std::string_view message) override;
  void page_call(const std::string& label, PageCall call) override;
  void command(CommandCall call) override;
  void window_event(const std::string& label, const WindowEvent& event) override;
  void menu_event(const std::string& id) override;
  AppHandle handle() override { return AppHandle(shared_from_this()); }

  Backend& backend() { return *backend_; }
  StateRegistry& states() { return *states_; }
  Runtime& runtime() { return *runtime_; }
  const AppContext& context() const { return context_; }
  // Null when no StorePlugin was given.
  StoreCollection* stores() { return stores_.get(); }
  // nullopt means no OpenerPlugin was given, while an empty list refuses every url.
  const std::optional<std::vector<std::string>>& opener_scope() const { return opener_scope_; }
  PageListeners& page_listeners() { return page_listeners_; }

  std::uint64_t listen(std::string event, std::function<void(const JsonText&)> handler);
  void unlisten(std::uint64_t id);
  void notify_listeners(std::string_view event, const JsonText& payload);
  void add_menu_listener(std::function<void(const AppHandle&, const std::string&)> handler);

  int run();
  // The exit sequence: every open store written again, the runtime stopped. Runs once.
  void finish();

 private:
  // A failure escaping a hook ends the loop with code 101, as any event-loop failure does.
  template <class F>
  void guarded(const char* where, F&& f);

  std::shared_ptr<Backend> backend_;
  std::shared_ptr<StateRegistry> states_;
  Hooks hooks_;
  AppContext context_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<StoreCollection> stores_;
  std::optional<std::vector<std::string>> opener_scope_;
  Capability capability_;
  PageListeners page_listeners_;
  // Atomic, so finish from several threads runs only once.
  std::atomic<bool> finished_{false};

  // Guards next_listener_, listeners_ and menu_listeners_. It is never held while a handler runs.
  std::mutex listeners_mutex_;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::pair<std::string, std::function<void(const JsonText&)>>> listeners_;
  std::vector<std::function<void(const AppHandle&, const std::string&)>> menu_listeners_;
};

template <class F>
void AppCore::guarded(const char* where, F&& f) {
  // Any exception, std or not, is printed with where it escaped, and the exit is requested with
  // code 101. The request's own result is ignored, and nothing propagates into the backend's loop.
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << "a failure escaped the " << where << ": " << e.what() << "\n";
    (void)backend_->request_exit(101);
  } catch (...) {
    std::cerr << "a failure escaped the " << where << "\n";
    (void)backend_->request_exit(101);
  }
}

}  // namespace platform
