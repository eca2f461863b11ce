/*
 * Tests `blocking_pool_jobs`, which returns a job runner that takes a job count and a function
 * called with each index. `run_counted` feeds a `Tally` through such a runner, counting the runs
 * per index and the distinct threads that ran any job. Each test then checks that every index ran
 * exactly once. The cases are an empty batch, batches started from every pool thread at the same
 * time, a job that throws, and a runtime already shut down, where the caller's thread does all the
 * work.
 */
#include "pool_jobs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <platform/runtime.hpp>

namespace tarnwick {
namespace {

// Runs `count` jobs through `jobs` and gives how often each ran and on how many threads.
struct Tally {
  // One counter per job index, as atomics because jobs may run on several threads at once; a
  // vector of atomics cannot grow, so its size is fixed in the constructor.
  std::vector<std::atomic<int>> runs;
  std::atomic<int> threads_seen{0};
  explicit Tally(std::size_t count) : runs(count) {}
};

void run_counted(const glyphite::JobRunner& jobs, Tally& tally) {
  std::mutex mutex;
  std::vector<std::thread::id> ids;
  // `ids` is shared by all jobs of the batch, so it is read and extended only under `mutex`; a
  // thread is counted in `threads_seen` the first time it finishes a job.
  jobs(tally.runs.size(), [&](std::size_t i) {
    tally.runs[i].fetch_add(1);
    // Keeping each job busy for a millisecond gives other threads time to take jobs, which the
    // 40-job check of more than one thread relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex);
    if (std::find(ids.begin(), ids.end(), std::this_thread::get_id()) == ids.end()) {
      ids.push_back(std::this_thread::get_id());
      tally.threads_seen.fetch_add(1);
    }
  });
}

TEST(PoolJobs, EveryJobRunsOnceAcrossThePool) {
  platform::Runtime runtime(1, 4);
  auto jobs = blocking_pool_jobs(runtime, 3);
  // A count of 0 checks that an empty batch returns at once, and 40 gives enough work to be spread
  // over threads.
  for (std::size_t count : {0u, 1u, 2u, 40u}) {
    Tally tally(count);
    run_counted(jobs, tally);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(tally.runs[i].load(), 1) << "job " << i << " of " << count;
    if (count == 40) {
      // Only the large batch is required to use more than one thread; one or two jobs may all run
      // on the caller.
      EXPECT_GT(tally.threads_seen.load(), 1);
    }
  }
}

TEST(PoolJobs, BatchesStartedFromEveryPoolThreadAtOnceAllFinish) {
  // Every pool thread runs a batch and waits for it: the helpers they ask for can never start,
  // so each caller must do its own jobs rather than wait for queued ones.
  platform::Runtime runtime(1, 2);
  auto jobs = blocking_pool_jobs(runtime, 4);
  // A deque, because `Tally` holds a plain atomic and cannot be moved, and `emplace_back` on a
  // deque neither moves elements nor invalidates references to them.
  std::deque<Tally> tallies;
  for (int i = 0; i < 4; ++i) tallies.emplace_back(16);
  std::vector<platform::JoinHandle<void>> handles;
  // Each spawned task holds references to `jobs` and one tally, both of which outlive the joins
  // below.
  for (auto& tally : tallies) handles.push_back(runtime.spawn_blocking([&jobs, &tally] { run_counted(jobs, tally); }));
  for (auto& handle : handles) {
    // The 30-second bound turns a deadlocked batch into a test failure instead of a hang.
    auto joined = handle.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(joined.has_value()) << "a batch did not finish";
    EXPECT_TRUE(*joined);
  }
  for (auto& tally : tallies) {
    for (auto& runs : tally.runs) EXPECT_EQ(runs.load(), 1);
  }
}

TEST(PoolJobs, AFailedJobIsPassedOnAfterTheOthersRan) {
  platform::Runtime runtime(1, 4);
  auto jobs = blocking_pool_jobs(runtime, 3);
  std::vector<std::atomic<int>> runs(20);
  EXPECT_THROW(jobs(runs.size(),
                    [&](std::size_t i) {
                      runs[i].fetch_add(1);
                      // Only index 3 throws, so the other 19 jobs must still run, each exactly
                      // once, before the exception reaches the caller.
                      if (i == 3) throw std::runtime_error("job failed");
                    }),
               std::runtime_error);
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(PoolJobs, AShutDownRuntimeLeavesEveryJobToTheCaller) {
  platform::Runtime runtime(1, 2);
  // The runtime is shut down before the runner is made, so no helper can ever start.
  runtime.shutdown();
  auto jobs = blocking_pool_jobs(runtime, 3);
  Tally tally(10);
  run_counted(jobs, tally);
  for (auto& runs : tally.runs) EXPECT_EQ(runs.load(), 1);
  // One thread seen means the caller ran all 10 jobs itself.
  EXPECT_EQ(tally.threads_seen.load(), 1);
}

}  // namespace
}  // namespace tarnwick
