/*
 * Runs coroutine tasks on an asio io_context: worker threads run the loop, a separate thread pool
 * takes blocking closures, and a registry of weak task states lets shutdown abort every task still
 * alive. Tasks poll their coroutine cancellation state through throw_if_aborted, so an abort
 * surfaces as an operation_canceled system_error at the next await point. The unbounded channel is
 * a mutex-guarded count of pending signals plus a WaitSlot that parks one receiver. Senders share
 * a SenderLife whose destruction marks the channel closed and wakes that receiver.
 */
#include "platform/runtime.hpp"

#include <algorithm>
#include <system_error>

namespace platform {

// Cancelled ignores message and gives fixed text; every other kind prefixes the stored message.
std::string JoinError::text() const {
  if (kind == Kind::Cancelled) return "task was cancelled";
  return "task failed: " + message;
}

namespace detail {

// Rethrows to inspect the exception: std::exception types keep their what() text, anything else
// gets a generic message, and both give Kind::Failed. e must not be null, since rethrowing a null
// exception_ptr is undefined.
JoinError failure_from(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return JoinError{JoinError::Kind::Failed, ex.what()};
  } catch (...) {
    return JoinError{JoinError::Kind::Failed, "unknown failure"};
  }
}

JoinError cancelled_error() { return JoinError{JoinError::Kind::Cancelled, {}}; }

// Throws as soon as any cancellation type has been signalled to the current coroutine; awaiting it
// around suspensions makes an aborted task unwind there instead of carrying on.
Task<void> throw_if_aborted() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw std::system_error(std::make_error_code(std::errc::operation_canceled), "task aborted");
}

// The armed waiter is swapped out under the lock but resumed after the lock is released, so
// resumed code can take mutex_ again; a wake with nothing armed does nothing.
void WaitSlot::wake() {
  std::optional<Armed> armed;
  {
    std::lock_guard lock(mutex_);
    armed.swap(armed_);
  }
  if (armed) armed->resume(false);
}

// Holds only a weak reference, so it does nothing once the slot is gone, and it takes the waiter
// only while the slot's generation still equals the captured one, leaving a newer wait armed.
void WaitSlotCancel::operator()(asio::cancellation_type type) const {
  if (type == asio::cancellation_type::none) return;
  auto s = slot.lock();
  if (!s) return;
  std::optional<WaitSlot::Armed> armed;
  {
    std::lock_guard lock(s->mutex_);
    if (s->generation_ == generation) armed.swap(s->armed_);
  }
  if (armed) armed->resume(true);
}

// Marks the channel closed under its mutex, then wakes a parked receiver so it sees senders_gone
// and returns false.
SenderLife::~SenderLife() {
  {
    std::lock_guard lock(channel->mutex);
    channel->senders_gone = true;
  }
  channel->waiter->wake();
}

}  // namespace detail

// A zero count picks a default from the core count, taken as at least 2: on 8 cores that is 8
// workers and 8 blocking threads, on a machine reporting 0 cores 2 and 4. The work guard is set
// before the threads start so io_.run() does not return while the loop is idle.
Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads) {
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  if (worker_threads == 0) worker_threads = cores;
  if (blocking_threads == 0) blocking_threads = std::max(4u, cores);
  work_.emplace(io_.get_executor());
  blocking_ = std::make_unique<asio::thread_pool>(blocking_threads);
  workers_.reserve(worker_threads);
  for (unsigned i = 0; i < worker_threads; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

// Ids only grow, so an id is never handed out twice; weak references keep the registry from
// holding tasks alive.
std::uint64_t Runtime::register_task(std::weak_ptr<detail::TaskStateBase> state) {
  std::lock_guard lock(tasks_mutex_);
  const auto id = next_id_++;
  tasks_.emplace(id, std::move(state));
  return id;
}

// Wakes shutdown's grace-period wait once the last task has left.
void Runtime::unregister_task(std::uint64_t id) {
  std::lock_guard lock(tasks_mutex_);
  tasks_.erase(id);
  if (tasks_.empty()) tasks_cv_.notify_all();
}

std::size_t Runtime::live_tasks() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.size();
}

// exchange makes only the first call act; later calls, including the one from the destructor,
// return at once.
void Runtime::shutdown() {
  if (shut_down_.exchange(true)) return;
  const auto self = std::this_thread::get_id();
  const bool on_worker =
      std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == self; });

  // Tasks first: every one is aborted and unwinds at its point of waiting, while the workers and
  // the blocking pool still run, so nothing completes into a stopped loop.
  std::vector<std::shared_ptr<detail::TaskStateBase>> live;
  {
    // Only states still alive are collected; live keeps them alive until complete_cancelled at the
    // end.
    std::lock_guard lock(tasks_mutex_);
    for (auto& [id, weak] : tasks_)
      if (auto s = weak.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) s->abort();
  // Only a thread outside the worker pool waits for tasks to unwind.
  if (!on_worker) {
    std::unique_lock lock(tasks_mutex_);
    // A task that ignores its abort (catching the cancellation and waiting again) is given a
    // grace period; after it the loop is stopped and its frame is destroyed with the context.
    tasks_cv_.wait_for(lock, std::chrono::seconds(5), [&] { return tasks_.empty(); });
  }
  // Closures already running on the blocking pool finish; queued ones still run.
  if (blocking_) {
    blocking_->join();
  }
  // Dropping the guard lets io_.run() return once no work is queued.
  work_.reset();
  if (on_worker) {
    // Joining ourselves would deadlock: let the threads end with the loop.
    io_.stop();
    for (auto& t : workers_)
      if (t.joinable()) t.detach();
    return;
  }
  {
    std::unique_lock lock(tasks_mutex_);
    // The loop is stopped only when tasks outlived the grace period; otherwise workers finish the
    // queued work and return.
    if (!tasks_.empty()) io_.stop();
  }
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  // Tasks whose frames went with the stopped loop still tell their awaiters.
  for (auto& s : live) s->complete_cancelled();
}

Task<void> sleep_until(std::chrono::steady_clock::time_point deadline) {
  co_await detail::throw_if_aborted();
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // A timer cancelled by an abort throws here; the check after it catches an abort that arrived as
  // the timer completed normally.
  co_await timer.async_wait(asio::use_awaitable);
  co_await detail::throw_if_aborted();
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  // The deadline is fixed at call time, so delay before the task first runs counts towards the
  // duration.
  return sleep_until(std::chrono::steady_clock::now() + duration);
}

// Returns false with no channel or a dropped receiver; the count rises under the lock and the wake
// happens after it is released.
bool UnboundedSender::send() const {
  if (!life_) return false;
  auto& ch = *life_->channel;
  {
    std::lock_guard lock(ch.mutex);
    if (ch.receiver_gone) return false;
    ++ch.pending;
  }
  ch.waiter->wake();
  return true;
}

static void close_receiving_end(const std::shared_ptr<detail::ChannelState>& state) {
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->receiver_gone = true;
  // Undelivered signals are discarded so later sends cannot accumulate into a channel nobody
  // reads.
  state->pending = 0;
}

UnboundedReceiver& UnboundedReceiver::operator=(UnboundedReceiver&& other) noexcept {
  if (this != &other) {
    // The channel held before the move is closed first, so its senders start getting false.
    close_receiving_end(state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

UnboundedReceiver::~UnboundedReceiver() { close_receiving_end(state_); }

// true consumes one signal; false means no channel or closed and drained; nullopt means empty but
// open. Pending signals are taken before senders_gone is checked, so sends made before the senders
// left are still received.
std::optional<bool> UnboundedReceiver::try_recv() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->pending > 0) {
    --state_->pending;
    return true;
  }
  if (state_->senders_gone) return false;
  return std::nullopt;
}

Task<bool> UnboundedReceiver::recv() {
  // A local copy keeps the channel alive for the whole coroutine even if the receiver is moved or
  // destroyed while it waits.
  auto state = state_;
  if (!state) co_return false;
  for (;;) {
    co_await detail::throw_if_aborted();
    std::unique_lock lock(state->mutex);
    if (state->pending > 0) {
      --state->pending;
      co_return true;
    }
    if (state->senders_gone) co_return false;
    // After a wake the loop rechecks everything, so spurious wakes and aborts are handled by the
    // checks above.
    co_await state->waiter->async_wait(lock, asio::use_awaitable);
  }
}

ChannelPair unbounded_channel() {
  // One shared state links both ends: the receiver holds it directly, senders through SenderLife.
  auto state = std::make_shared<detail::ChannelState>();
  ChannelPair pair;
  pair.sender.life_ = std::make_shared<detail::SenderLife>();
  pair.sender.life_->channel = state;
  pair.receiver.state_ = std::move(state);
  return pair;
}

}  // namespace platform
