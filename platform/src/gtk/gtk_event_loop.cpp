// The event loop and threads: the main loop, jobs posted to it from any thread, the exit and
// failures that escape a handler.
#include "gtk_backend.hpp"

#include <iostream>

namespace platform::gtk {

int GtkBackend::run() {
  post([this] { events_->ready(); });
  if (!exit_requested_) g_main_loop_run(loop_.get());
  // Jobs posted while the loop was ending still run; callers that come later get an error.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  loop_ended_ = true;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  destroy_all();
  return exit_code_;
}

std::expected<void, std::string> GtkBackend::request_exit(int code) {
  if (!loop_) return std::unexpected(std::string("the event loop does not exist"));
  bool expected = false;
  if (exit_requested_.compare_exchange_strong(expected, true)) exit_code_ = code;
  // The pages close first, so that each may write what it still holds; begin_exit ends the loop.
  struct ExitJob {
    GtkBackend* backend;
    std::weak_ptr<bool> alive;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* job = static_cast<ExitJob*>(data);
        if (job->alive.lock()) job->backend->guard("an exit request", [&] { job->backend->begin_exit(); });
        return G_SOURCE_REMOVE;
      },
      new ExitJob{this, alive_}, +[](gpointer data) { delete static_cast<ExitJob*>(data); });
  return {};
}

void GtkBackend::begin_exit() {
  exiting_ = true;
  // A second exit request asks again the pages that kept their windows open at the first.
  const std::vector<std::string> labels = order_;
  for (const std::string& label : labels) {
    if (NativeWindow* w = find(label)) close_through_page(*w);
  }
  end_exit_when_released();
}

void GtkBackend::abandon_exit() {
  // After the loop has been told to end (a failure, or every page let go) nothing is undone.
  if (!exiting_ || !loop_ || !g_main_loop_is_running(loop_.get())) return;
  exiting_ = false;
  exit_requested_ = false;
  // Those pages have run their leaving handlers (a viewer has let its file watches go): their
  // windows close now as their own close would have, and leave no hidden window behind.
  std::vector<std::string> released;
  for (const std::string& label : order_) {
    if (NativeWindow* w = find(label); w && w->released_for_exit) released.push_back(label);
  }
  for (const std::string& label : released) {
    if (NativeWindow* w = find(label)) {
      w->released_for_exit = false;
      begin_close(*w);
    }
  }
}

void GtkBackend::end_exit_when_released() {
  for (const auto& [label, w] : windows_) {
    if (!w->closing && !w->released_for_exit) return;
  }
  if (loop_) g_main_loop_quit(loop_.get());
}

namespace {
struct PostedJob {
  GtkBackend* backend;
  std::function<void()> job;
};
}  // namespace

void GtkBackend::post(std::function<void()> job) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* posted = static_cast<PostedJob*>(data);
        posted->backend->guard("a posted job", posted->job);
        return G_SOURCE_REMOVE;
      },
      new PostedJob{this, std::move(job)}, +[](gpointer data) { delete static_cast<PostedJob*>(data); });
}

void GtkBackend::detach() { destroy_all(); }

void GtkBackend::guard(const char* where, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::cerr << "Tarnwick: a failure escaped " << where << ": " << e.what() << '\n';
    exit_requested_ = true;
    exit_code_ = 101;
    if (loop_) g_main_loop_quit(loop_.get());
  }
}

}  // namespace platform::gtk
