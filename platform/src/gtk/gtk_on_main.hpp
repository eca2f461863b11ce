// Running a job on the GTK backend's main thread and waiting for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "gtk_backend.hpp"

namespace platform::gtk {

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class V, class E>
struct is_expected<std::expected<V, E>> : std::true_type {};

// What a window operation answers once the event loop has ended.
template <class T>
T loop_ended_answer() {
  if constexpr (is_expected<T>::value) {
    return std::unexpected(std::string("the event loop has ended"));
  } else {
    return T{};
  }
}


}  // namespace detail

template <class T>
T GtkBackend::on_main(std::function<T()> job) {
  if (on_main_thread() || !loop_) return job();
  if (loop_ended_) return detail::loop_ended_answer<T>();
  // The waiter may give up when the loop ends first; the job then must never run.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
    bool finished = false;
    std::optional<T> result;
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  post([shared, &job] {
    std::unique_lock lock(shared->mutex);
    if (shared->cancelled) return;
    try {
      shared->result.emplace(job());
    } catch (...) {
      shared->failure = std::current_exception();
    }
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  while (!shared->finished) {
    const bool timed_out = shared->done.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout;
    if (timed_out && loop_ended_ && !shared->finished) {
      shared->cancelled = true;
      return detail::loop_ended_answer<T>();
    }
  }
  if (shared->failure) std::rethrow_exception(shared->failure);
  return std::move(*shared->result);
}

}  // namespace platform::gtk
