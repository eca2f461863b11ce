#include "pool_jobs.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick {

namespace {

// Shared with the helpers, which may start only after the batch has ended: a helper that finds
// no job left returns without touching `job`, which lives only as long as the call.
struct Batch {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* job = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;
  std::exception_ptr error;
};

void take_jobs(Batch& batch) {
  while (true) {
    std::size_t index = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= batch.count) return;
    std::exception_ptr error;
    try {
      (*batch.job)(index);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(batch.mutex);
    if (error && !batch.error) batch.error = error;
    if (++batch.done == batch.count) batch.finished.notify_all();
  }
}

}  // namespace

glyphite::JobRunner blocking_pool_jobs(platform::Runtime& runtime, unsigned helpers) {
  return [&runtime, helpers](std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    batch->job = &job;
    std::size_t extra = std::min<std::size_t>(count - 1, helpers);
    // A runtime that is shutting down runs none of them: the caller then does every job.
    for (std::size_t i = 0; i < extra; ++i) runtime.spawn_blocking([batch] { take_jobs(*batch); });
    take_jobs(*batch);
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == batch->count; });
    if (batch->error) std::rethrow_exception(batch->error);
  };
}

unsigned default_job_helpers() {
  // The cores this process may run on, which a launcher may have limited.
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  return cores > 1 ? cores - 1 : 0;
}

}  // namespace tarnwick
