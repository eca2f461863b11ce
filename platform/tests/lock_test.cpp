/*
 * Exercises platform::Guarded, a value behind a lock that becomes broken when an exception escapes
 * while it is held, and platform::StateRegistry, which keeps one shared value per type. The
 * Guarded tests check three things: a normal release keeps the lock usable, a throw breaks it, and
 * an exception already in flight when the lock is taken does not break it.
 */
#include "platform/lock.hpp"
#include "platform/state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Guarded, AFailureInsideTheCriticalSectionBreaksTheLock) {
  platform::Guarded<std::vector<int>> list;
  // The temporary guard from lock() is released at the end of this statement, before the block
  // below locks again.
  ASSERT_TRUE(list.lock().has_value());
  {
    auto l = list.lock();
    l.value()->push_back(1);
  }
  EXPECT_FALSE(list.is_broken()) << "a normal release must not break the lock";
  // The guard l is destroyed while the exception unwinds, and that release is what is expected to
  // break the lock.
  EXPECT_THROW(
      {
        auto l = list.lock();
        l.value()->push_back(2);
        throw std::runtime_error("failed while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(list.is_broken());
  auto again = list.lock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  // The broken lock was released at once: another thread is told the same, not blocked.
  std::string seen;
  // Joining before the comparison makes sure seen is written before it is read.
  std::thread([&] { seen = list.lock().error(); }).join();
  EXPECT_EQ(seen, platform::kPoisonedLockText);
}

TEST(Guarded, WithLockPassesResultsAndBreaksOnThrow) {
  platform::Guarded<int> n(5);
  auto r = n.with_lock([](int& v) { return v * 2; });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 10);
  // with_lock is expected to rethrow the closure's exception rather than return it as an error
  // value, and still to break the lock.
  EXPECT_THROW((void)n.with_lock([](int&) -> int { throw std::logic_error("x"); }), std::logic_error);
  auto after = n.with_lock([](int& v) { return v; });
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), platform::kPoisonedLockText);
}

// The destructor takes the lock only during unwinding of an exception thrown outside any lock, so
// that exception must not count against it.
TEST(Guarded, ALockTakenWhileUnwindingIsNotBrokenByThatUnwinding) {
  platform::Guarded<int> n(0);
  struct TakesLockInDestructor {
    platform::Guarded<int>& g;
    ~TakesLockInDestructor() { (void)g.with_lock([](int& v) { ++v; }); }
  };
  try {
    TakesLockInDestructor t{n};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(n.is_broken());
  // The value 1 shows that the destructor's increment ran and was kept.
  EXPECT_EQ(*n.with_lock([](int& v) { return v; }), 1);
}

// manage returns true only for the first value of a type and keeps that value, so v stays 1.
// try_get looks up the exact type, so int finds nothing.
TEST(StateRegistry, OneValuePerTypeFirstRegistrationWins) {
  platform::StateRegistry reg;
  struct A {
    int v;
  };
  EXPECT_EQ(reg.try_get<A>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<A>(A{1})));
  EXPECT_FALSE(reg.manage(std::make_shared<A>(A{2})));
  ASSERT_NE(reg.try_get<A>(), nullptr);
  EXPECT_EQ(reg.try_get<A>()->v, 1);
  EXPECT_EQ(reg.try_get<int>(), nullptr);
}

}  // namespace
