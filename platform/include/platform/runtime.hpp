// The async runtime: coroutine tasks on a pool of worker threads, a separate pool for blocking
// work, timers and an unbounded channel of empty messages.
//
// A task is an asio awaitable. Aborting a task stops it at its next point of waiting (every
// co_await of sleep_for, a channel receive, a join or a dialog): a task that has already resumed
// from its last wait runs to its end. Dropping a JoinHandle leaves the task running.
//
// g++ 12 miscompiles a co_await inside a loop condition (`while (co_await rx.recv())`): the
// coroutine can hang or crash. Await into a local first:
//   for (;;) { const bool more = co_await rx.recv(); if (!more) break; ... }
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace platform {

template <class T = void>
using Task = asio::awaitable<T>;

// Why a task did not give its result.
struct JoinError {
  enum class Kind { Cancelled, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // for Failed: the failure's own text

  bool is_cancelled() const { return kind == Kind::Cancelled; }
  // "task was cancelled" or "task failed: " + message.
  std::string text() const;
};

template <class T>
using JoinResult = std::expected<T, JoinError>;

namespace detail {

// Throws the runtime's cancellation when the calling task has been aborted. Every waiting
// operation calls it on entry and after it resumes, so an abort that reached the task before it
// woke up is never run past.
Task<void> throw_if_aborted();

// One waiting coroutine, woken at most once: either by `wake` from any thread or by the
// cancellation of the waiting task. Used by joins, channels and dialogs.
class WaitSlot : public std::enable_shared_from_this<WaitSlot> {
 public:
  // Arms the slot and suspends until woken or cancelled. `ready` is checked under the owner's
  // lock by the caller before arming, so no wake-up is lost.
  template <class Token>
  auto async_wait(std::unique_lock<std::mutex>& owner_lock, Token&& token);
  // Wakes the armed waiter, if any. Call with the owner's lock held or not; thread-safe.
  void wake();

 private:
  struct Armed {
    std::function<void(bool cancelled)> resume;
  };
  std::mutex mutex_;
  std::optional<Armed> armed_;
  std::uint64_t generation_ = 0;
  friend struct WaitSlotCancel;
};

struct WaitSlotCancel {
  std::weak_ptr<WaitSlot> slot;
  std::uint64_t generation;
  void operator()(asio::cancellation_type type) const;
};

template <class Token>
auto WaitSlot::async_wait(std::unique_lock<std::mutex>& owner_lock, Token&& token) {
  return asio::async_initiate<Token, void(std::error_code)>(
      [this, &owner_lock](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        auto cancel_slot = asio::get_associated_cancellation_slot(handler);
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        std::uint64_t gen;
        {
          std::lock_guard lock(mutex_);
          gen = ++generation_;
          armed_ = Armed{[ex, shared_handler](bool cancelled) {
            asio::post(ex, [shared_handler, cancelled] {
              auto h = std::move(*shared_handler);
              asio::get_associated_cancellation_slot(h).clear();
              std::move(h)(cancelled ? std::make_error_code(std::errc::operation_canceled)
                                     : std::error_code{});
            });
          }};
        }
        if (cancel_slot.is_connected())
          cancel_slot.template emplace<WaitSlotCancel>(WaitSlotCancel{weak_from_this(), gen});
        owner_lock.unlock();
      },
      token);
}

JoinError failure_from(std::exception_ptr e);
JoinError cancelled_error();

struct TaskStateBase {
  std::atomic<bool> abort_requested{false};
  virtual ~TaskStateBase() = default;
  virtual void abort() = 0;
  virtual void complete_cancelled() = 0;
};

template <class T>
struct TaskState : TaskStateBase {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<JoinResult<T>> result;
  bool taken = false;
  std::shared_ptr<WaitSlot> waiter = std::make_shared<WaitSlot>();
  // Set for coroutine tasks: the strand they run on and their cancellation signal.
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  asio::cancellation_signal signal;
  bool finished_on_strand = false;  // guarded by the strand

  void complete(JoinResult<T> r) {
    {
      std::lock_guard lock(mutex);
      if (result) return;
      result.emplace(std::move(r));
    }
    done_cv.notify_all();
    waiter->wake();
  }

  void complete_cancelled() override {
    complete(std::unexpected(cancelled_error()));
    release_strand();
  }

  // The strand belongs to the runtime's loop; a handle may outlive the runtime, so the task lets
  // go of it once it has ended.
  void release_strand() {
    std::optional<asio::strand<asio::io_context::executor_type>> gone;
    std::lock_guard lock(mutex);
    gone.swap(strand);
  }

  void abort() override {
    if (abort_requested.exchange(true)) return;
    std::optional<asio::strand<asio::io_context::executor_type>> on;
    {
      std::lock_guard lock(mutex);
      if (result || !strand) return;
      on = strand;
    }
    asio::post(*on, [self = std::static_pointer_cast<TaskState>(shared_self.lock())] {
      if (self && !self->finished_on_strand) self->signal.emit(asio::cancellation_type::terminal);
    });
  }
  std::weak_ptr<TaskStateBase> shared_self;
};

}  // namespace detail

// The handle of a spawned task. Move-only; dropping it (or detach) leaves the task running.
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  // Stops the task at its next point of waiting; a task that has not started never runs.
  void abort() const {
    if (state_) state_->abort();
  }
  bool is_finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }
  void detach() { state_.reset(); }
  bool valid() const { return state_ != nullptr; }

  // Waits inside a task for the result. The result can be taken once.
  Task<JoinResult<T>> join() {
    auto state = state_;
    if (!state) co_return std::unexpected(JoinError{JoinError::Kind::Failed, "no task"});
    for (;;) {
      co_await detail::throw_if_aborted();
      std::unique_lock lock(state->mutex);
      if (state->result) co_return take(*state);
      co_await state->waiter->async_wait(lock, asio::use_awaitable);
    }
  }

  // Blocks the calling thread (never a runtime worker) until the task ends.
  JoinResult<T> wait() {
    if (!state_) return std::unexpected(JoinError{JoinError::Kind::Failed, "no task"});
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->result.has_value(); });
    return take(*state_);
  }
  // As wait, giving up after `timeout`; nullopt when the task is still running.
  std::optional<JoinResult<T>> wait_for(std::chrono::milliseconds timeout) {
    if (!state_) return JoinResult<T>(std::unexpected(JoinError{JoinError::Kind::Failed, "no task"}));
    std::unique_lock lock(state_->mutex);
    if (!state_->done_cv.wait_for(lock, timeout, [&] { return state_->result.has_value(); }))
      return std::nullopt;
    return take(*state_);
  }

 private:
  static JoinResult<T> take(detail::TaskState<T>& s) {
    if (s.taken) return std::unexpected(JoinError{JoinError::Kind::Failed, "result already taken"});
    s.taken = true;
    return std::move(*s.result);
  }
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Worker threads running tasks, plus the blocking pool. Destroying it (or shutdown) aborts every
// task, waits for them to unwind, lets running blocking closures finish, and joins all threads.
class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  template <class T>
  JoinHandle<T> spawn(Task<T> task);

  // Runs `fn` once on the blocking pool. A closure that throws gives a JoinError of kind Failed.
  template <class F>
  auto spawn_blocking(F fn) -> JoinHandle<std::invoke_result_t<F&>>;

  // Spawns and blocks the calling (non-worker) thread until the task ends.
  template <class T>
  JoinResult<T> block_on(Task<T> task) {
    return spawn(std::move(task)).wait();
  }

  void shutdown();
  bool is_shut_down() const { return shut_down_.load(); }
  std::size_t live_tasks() const;
  asio::io_context& io_context() { return io_; }

 private:
  std::uint64_t register_task(std::weak_ptr<detail::TaskStateBase> state);
  void unregister_task(std::uint64_t id);

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::unique_ptr<asio::thread_pool> blocking_;
  std::atomic<bool> shut_down_{false};
  mutable std::mutex tasks_mutex_;
  std::condition_variable tasks_cv_;
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<detail::TaskStateBase>> tasks_;
};

// Suspends the calling task for `duration`.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);
Task<void> sleep_until(std::chrono::steady_clock::time_point deadline);

// --- unbounded channel of empty messages ------------------------------------------------------

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::size_t pending = 0;
  bool senders_gone = false;
  bool receiver_gone = false;
  std::shared_ptr<WaitSlot> waiter = std::make_shared<WaitSlot>();
};
// Shared by every copy of a sender; its end marks the channel closed for the receiver.
struct SenderLife {
  std::shared_ptr<ChannelState> channel;
  ~SenderLife();
};
}  // namespace detail

class UnboundedSender {
 public:
  UnboundedSender() = default;
  // Never blocks; false only when the receiving end is gone.
  bool send() const;
  bool valid() const { return life_ != nullptr; }

 private:
  friend struct ChannelPair unbounded_channel();
  std::shared_ptr<detail::SenderLife> life_;
};

class UnboundedReceiver {
 public:
  UnboundedReceiver() = default;
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&&) noexcept;
  UnboundedReceiver(const UnboundedReceiver&) = delete;
  UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
  ~UnboundedReceiver();

  // true for the next message; false once every sender is gone and no message is left.
  // Await it into a local, not in a loop condition (see the note at the top).
  Task<bool> recv();
  // Without waiting: a message, closed (false), or nothing yet (nullopt).
  std::optional<bool> try_recv();

 private:
  friend struct ChannelPair unbounded_channel();
  std::shared_ptr<detail::ChannelState> state_;
};

struct ChannelPair {
  UnboundedSender sender;
  UnboundedReceiver receiver;
};
ChannelPair unbounded_channel();

// --- templates ---------------------------------------------------------------------------------

template <class T>
JoinHandle<T> Runtime::spawn(Task<T> task) {
  auto state = std::make_shared<detail::TaskState<T>>();
  state->shared_self = state;
  if (shut_down_.load()) {
    state->abort_requested = true;
    state->complete(std::unexpected(detail::cancelled_error()));
    return JoinHandle<T>(state);
  }
  auto strand = asio::make_strand(io_.get_executor());
  state->strand.emplace(strand);
  const std::uint64_t id = register_task(state);
  auto body = [](Task<T> t, std::shared_ptr<detail::TaskState<T>> s) -> Task<void> {
    if (s->abort_requested.load()) {
      // Aborted before it first ran: the task's own code never starts.
      s->complete(std::unexpected(detail::cancelled_error()));
      co_return;
    }
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        s->complete({});
      } else {
        s->complete(co_await std::move(t));
      }
    } catch (...) {
      if (s->abort_requested.load())
        s->complete(std::unexpected(detail::cancelled_error()));
      else
        s->complete(std::unexpected(detail::failure_from(std::current_exception())));
    }
  };
  asio::co_spawn(strand, body(std::move(task), state),
                 asio::bind_cancellation_slot(
                     state->signal.slot(),
                     asio::bind_executor(strand, [this, id, state](std::exception_ptr) {
                       state->finished_on_strand = true;
                       state->signal.slot().clear();
                       // An abort before the body started ends it without a result.
                       state->complete(std::unexpected(detail::cancelled_error()));
                       state->release_strand();
                       unregister_task(id);
                     })));
  return JoinHandle<T>(state);
}

template <class F>
auto Runtime::spawn_blocking(F fn) -> JoinHandle<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto state = std::make_shared<detail::TaskState<R>>();
  state->shared_self = state;
  if (shut_down_.load() || !blocking_) {
    state->complete(std::unexpected(detail::cancelled_error()));
    return JoinHandle<R>(state);
  }
  asio::post(*blocking_, [state, fn = std::move(fn)]() mutable {
    if (state->abort_requested.load()) {
      state->complete(std::unexpected(detail::cancelled_error()));
      return;
    }
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        state->complete({});
      } else {
        state->complete(fn());
      }
    } catch (...) {
      state->complete(std::unexpected(detail::failure_from(std::current_exception())));
    }
  });
  return JoinHandle<R>(state);
}

}  // namespace platform
