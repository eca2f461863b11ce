// Job runners for tests of work run as a batch: in order, backwards and on threads, so that a
// result can be checked not to depend on the order or the threads the jobs run on.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace test_support {

inline void in_order(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = 0; i < count; ++i) job(i);
}

inline void backwards(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = count; i-- > 0;) job(i);
}

inline void on_threads(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace test_support
