/*
 * Exercises platform::Runtime, a pool of worker threads running coroutine Tasks. spawn returns a
 * JoinHandle that can abort, detach, wait, wait_for or be co_awaited through join. spawn_blocking
 * runs a plain closure, and unbounded_channel links senders to one receiver. Results arrive as
 * values whose error tells cancellation apart from failure. The tests race aborts against timer
 * wake-ups, drop handles, check that exceptions become errors, shut the runtime down under load
 * and check how channels close.
 */
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Runtime;
using platform::Task;

namespace {

// Set by the task and read by the test thread, hence atomic.
struct Probe {
  std::atomic<bool> woke{false};
  std::atomic<bool> finished{false};
};

// There is no await between setting woke and setting finished, so a task that woke is expected to
// finish.
Task<int> sleep_then_finish(Probe& p, std::chrono::steady_clock::time_point wake, int v) {
  co_await platform::sleep_until(wake);
  p.woke = true;
  // volatile keeps this small piece of work between the two flags from being optimised away.
  volatile int spin = 0;
  for (int k = 0; k < 100; ++k) spin = spin + k;
  p.finished = true;
  co_return v;
}

// Each task sleeps until a random moment of a 200 ms window, then runs to its end without
// waiting again. The test aborts the tasks one by one across the same window.
TEST(Runtime, AbortedTasksNeverRunPastAnAbortThatCameBeforeTheirWakeUp) {
  constexpr int kTasks = 10000;
  constexpr auto kWindow = 200ms;
  Runtime rt(4);
  std::vector<Probe> probes(kTasks);
  std::vector<platform::JoinHandle<int>> handles;
  std::vector<std::chrono::steady_clock::time_point> wake_at(kTasks);
  handles.reserve(kTasks);
  // A fixed seed makes the wake times the same on every run.
  std::mt19937 rng(12345);
  // Offsets range from 0 to 200000 microseconds.
  std::uniform_int_distribution<long> offset_us(0, std::chrono::microseconds(kWindow).count());
  // The 300 ms lead lets all 10000 spawns finish before the window opens.
  const auto window_start = std::chrono::steady_clock::now() + 300ms;
  for (int i = 0; i < kTasks; ++i) {
    // Every tenth task sleeps far beyond the test, so some aborts surely come first even on a
    // machine too loaded to keep to the window.
    wake_at[i] = i % 10 == 0 ? window_start + 1h : window_start + std::chrono::microseconds(offset_us(rng));
    handles.push_back(rt.spawn(sleep_then_finish(probes[i], wake_at[i], i)));
  }
  std::this_thread::sleep_until(window_start);
  std::vector<bool> aborted_before_wake(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    // The duration arithmetic is done in whole milliseconds, so abort times step by 1 ms. For
    // example i = 49 gives 9800/10000 = 0 ms, and i = 5000 gives 100 ms.
    std::this_thread::sleep_until(window_start + kWindow * i / kTasks);
    handles[i].abort();
    // The timer never fires before its deadline, so an abort that returned before the deadline
    // came before the wake-up.
    aborted_before_wake[i] = std::chrono::steady_clock::now() < wake_at[i];
  }
  int cancelled = 0;
  int completed = 0;
  for (int i = 0; i < kTasks; ++i) {
    auto r = handles[i].wait();
    if (aborted_before_wake[i]) {
      // A task aborted before its wake time must be cancelled. One aborted later may end either
      // way.
      ASSERT_FALSE(r.has_value()) << "task " << i << " ran past an abort that came first";
    }
    if (r) {
      EXPECT_EQ(*r, i);
      ++completed;
    } else {
      ASSERT_TRUE(r.error().is_cancelled()) << r.error().text();
      // Cancelled means the task never woke: an abort does not stop a woken task halfway.
      EXPECT_FALSE(probes[i].woke.load()) << "task " << i << " woke, yet reports cancelled";
      ++cancelled;
    }
    EXPECT_EQ(probes[i].woke.load(), probes[i].finished.load()) << "task " << i << " woke but did not finish";
  }
  EXPECT_EQ(cancelled + completed, kTasks);
  // At least the 1000 hour-long sleepers must be cancelled.
  EXPECT_GE(cancelled, kTasks / 10);
}

Task<void> count_after(std::atomic<int>& d, std::chrono::milliseconds delay) {
  co_await platform::sleep_for(delay);
  ++d;
}

TEST(Runtime, DroppedHandlesLeaveTasksRunning) {
  Runtime rt(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) {
    // Both the handle dropped at once and the detached one must still run, for 200 increments in
    // all.
    rt.spawn(count_after(done, 5ms));  // handle dropped at once
    auto h = rt.spawn(count_after(done, 5ms));
    h.detach();
  }
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (done.load() < 200 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done.load(), 200);
}

Task<int> fail_after_a_wait() {
  co_await platform::sleep_for(1ms);
  throw std::logic_error("bad state");
}

// Awaiting join gives each outcome as a value and rethrows nothing, whether from a blocking
// closure or from a task that failed after a wait.
Task<std::string> join_three(Runtime& rt) {
  auto ok = rt.spawn_blocking([] { return 41 + 1; });
  auto bad = rt.spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  auto failing = rt.spawn(fail_after_a_wait());
  auto a = co_await ok.join();
  auto b = co_await bad.join();
  auto c = co_await failing.join();
  if (!a || *a != 42) co_return "ok closure lost";
  if (b || b.error().is_cancelled()) co_return "throwing closure not a failure";
  if (c || c.error().is_cancelled()) co_return "throwing task not a failure";
  co_return b.error().text() + "|" + c.error().text();
}

TEST(Runtime, JoinGivesResultsAndFailuresAsValues) {
  Runtime rt(2);
  // block_on runs the task to its end on the runtime and returns its result.
  auto r = rt.block_on(join_three(rt));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "task failed: disk on fire|task failed: bad state");
}

// The receiver is moved into the coroutine frame, so it lives only as long as the task.
Task<void> mark_after_recv(platform::UnboundedReceiver r, std::atomic<bool>& p) {
  co_await r.recv();
  p = true;
}

// The handle is taken by reference, so it must outlive the task. Here slow lives in the test's
// scope.
Task<void> mark_after_join(platform::JoinHandle<int>& s, std::atomic<bool>& p) {
  co_await s.join();
  p = true;
}

TEST(Runtime, AbortStopsATaskWaitingOnAChannelOrAJoin) {
  Runtime rt(2);
  auto [tx, rx] = platform::unbounded_channel();
  std::atomic<bool> past{false};
  auto waiting_recv = rt.spawn(mark_after_recv(std::move(rx), past));
  auto slow = rt.spawn_blocking([] {
    std::this_thread::sleep_for(200ms);
    return 1;
  });
  auto waiting_join = rt.spawn(mark_after_join(slow, past));
  // 20 ms gives both tasks time to reach their awaits before the aborts.
  std::this_thread::sleep_for(20ms);
  waiting_recv.abort();
  waiting_join.abort();
  auto a = waiting_recv.wait();
  auto b = waiting_join.wait();
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  EXPECT_TRUE(a.error().is_cancelled());
  EXPECT_TRUE(b.error().is_cancelled());
  EXPECT_FALSE(past.load());
  // The receiver went with the aborted task's frame.
  EXPECT_FALSE(tx.send());
  // The blocking closure itself is not stopped by aborting its awaiter.
  EXPECT_EQ(slow.wait().value_or(0), 1);
}

Task<void> set_flag_at_start(std::atomic<bool>& r) {
  r = true;
  co_await platform::sleep_for(1ms);
}

TEST(Runtime, ATaskAbortedBeforeItStartsNeverRuns) {
  Runtime rt(1);
  // Keep the only worker busy so that the spawned tasks cannot start before their abort.
  std::promise<void> release;
  // f.wait() blocks the worker thread itself, not just the coroutine, so the only worker is held
  // until release.
  auto blocker = rt.spawn([](std::shared_future<void> f) -> Task<void> {
    f.wait();
    co_return;
  }(release.get_future().share()));
  std::vector<std::atomic<bool>> started(100);
  std::vector<platform::JoinHandle<void>> handles;
  for (auto& s : started) handles.push_back(rt.spawn(set_flag_at_start(s)));
  // Every abort happens while the worker is still blocked, so no task has started yet.
  for (auto& h : handles) h.abort();
  release.set_value();
  for (auto& h : handles) {
    auto r = h.wait();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled());
  }
  for (auto& s : started) EXPECT_FALSE(s.load());
  ASSERT_TRUE(blocker.wait());
}

Task<void> set_flag(bool& r) {
  r = true;
  co_return;
}

// After shutdown, spawn gives a handle that is already cancelled and never runs the task body.
TEST(Runtime, SpawnAfterShutdownIsCancelledWithoutRunning) {
  Runtime rt(2);
  rt.shutdown();
  bool ran = false;
  auto h = rt.spawn(set_flag(ran));
  auto res = h.wait();
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().is_cancelled());
  EXPECT_FALSE(ran);
}

Task<void> sleep_long(std::atomic<bool>& p) {
  co_await platform::sleep_for(1h);
  p = true;
}

TEST(Runtime, ShutdownAbortsWaitingTasksAndJoinsItsThreads) {
  auto rt = std::make_unique<Runtime>(2);
  std::atomic<bool> past{false};
  auto h = rt->spawn(sleep_long(past));
  std::this_thread::sleep_for(10ms);
  // Destroying the runtime shuts it down. wait_for(0ms) with a value shows the task had already
  // ended by then.
  rt.reset();
  auto r = h.wait_for(0ms);
  ASSERT_TRUE(r.has_value()) << "shutdown returned before the task ended";
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().is_cancelled());
  EXPECT_FALSE(past.load());
  // Handles outlive the runtime (the host keeps them in its state until the process ends).
  h.abort();
}

// The counter is held by shared_ptr so it stays alive while any task still uses it. The loop ends
// when recv reports that the channel is closed.
Task<void> touch_on_each_message(platform::UnboundedReceiver r, std::shared_ptr<std::atomic<int>> counter) {
  for (;;) {
    const bool more = co_await r.recv();
    if (!more) break;
    ++*counter;
    // The short sleep means shutdown finds tasks both waiting on recv and sleeping.
    co_await platform::sleep_for(100us);
  }
}

// Senders keep sending while the runtime shuts down and after: the receiving tasks end with the
// runtime, later sends are refused, and nothing touches a freed object.
TEST(Runtime, ShutdownWhileMessagesKeepArrivingIsOrderly) {
  auto rt = std::make_unique<Runtime>(2);
  auto counter = std::make_shared<std::atomic<int>>(0);
  std::vector<platform::UnboundedSender> senders;
  std::vector<platform::JoinHandle<void>> handles;
  for (int i = 0; i < 8; ++i) {
    auto [tx, rx] = platform::unbounded_channel();
    // The test keeps a sender for each channel, so the channels never close and the tasks end only
    // through shutdown.
    senders.push_back(tx);
    handles.push_back(rt->spawn(touch_on_each_message(std::move(rx), counter)));
  }
  std::atomic<bool> go{true};
  std::thread sender([&] {
    // The thread keeps sending through and after shutdown, and ignores the results.
    while (go) {
      for (auto& s : senders) s.send();
      std::this_thread::sleep_for(20us);
    }
  });
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (counter->load() < 100 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  // At least 100 handled messages show the tasks were active when shutdown began.
  ASSERT_GE(counter->load(), 100);
  rt.reset();
  const int after_shutdown = counter->load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(counter->load(), after_shutdown) << "a task ran after the runtime was gone";
  // Sends are refused once the receivers have gone with their tasks.
  for (auto& s : senders) EXPECT_FALSE(s.send());
  go = false;
  sender.join();
  for (auto& h : handles) {
    auto r = h.wait_for(0ms);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(!*r && (*r).error().is_cancelled());
  }
}

Task<int> count_messages(platform::UnboundedReceiver r) {
  int n = 0;
  for (;;) {
    const bool more = co_await r.recv();
    if (!more) break;
    ++n;
  }
  co_return n;
}

TEST(Channel, BurstThenDroppedSendersGivesEveryMessageThenClosed) {
  Runtime rt(4);
  auto [tx, rx] = platform::unbounded_channel();
  auto counter = rt.spawn(count_messages(std::move(rx)));
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([copy = tx, &refused] {
      for (int i = 0; i < 2500; ++i)
        if (!copy.send()) ++refused;
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused.load(), 0);
  // Drops the test's own sender. The test expects the channel to close now, so count_messages
  // returns exactly 10000.
  tx = platform::UnboundedSender{};
  auto n = counter.wait_for(30s);
  ASSERT_TRUE(n.has_value()) << "the receiver was never told the channel closed";
  ASSERT_TRUE(*n);
  EXPECT_EQ(**n, 10000);
}

// try_recv gives true for a message, nullopt when the channel is empty but still open, and false
// when it is closed and drained.
TEST(Channel, SendFailsOnlyOnceTheReceiverIsGone) {
  auto [tx, rx] = platform::unbounded_channel();
  EXPECT_TRUE(tx.send());
  EXPECT_EQ(rx.try_recv(), std::optional<bool>(true));
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  auto copy = tx;
  tx = platform::UnboundedSender{};
  EXPECT_EQ(rx.try_recv(), std::nullopt) << "a copy of the sender is still alive";
  copy.send();
  copy = platform::UnboundedSender{};
  // A message sent before the last sender is dropped is still delivered ahead of the close.
  EXPECT_EQ(rx.try_recv(), std::optional<bool>(true)) << "a message sent before closing is kept";
  EXPECT_EQ(rx.try_recv(), std::optional<bool>(false));
  auto [tx2, rx2] = platform::unbounded_channel();
  { platform::UnboundedReceiver gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send());
}

}  // namespace
