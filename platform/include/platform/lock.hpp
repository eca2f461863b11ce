// A mutex with a broken state, and the value it guards. When a holder fails (an exception
// leaves the critical section) the lock becomes broken for good; later takers are told so
// instead of seeing data that a failed update may have left half-done.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  // Access to the value while the lock is held. Released when it goes out of scope.
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    Locked& operator=(Locked&&) = delete;
    Locked(const Locked&) = delete;
    ~Locked() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_.store(true);
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& get() const { return owner_->value_; }

   private:
    friend class Guarded;
    explicit Locked(Guarded* owner) : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The held value, or kPoisonedLockText when the lock is broken (it is then released at once).
  std::expected<Locked, std::string> lock() {
    mutex_.lock();
    if (broken_.load()) {
      mutex_.unlock();
      return std::unexpected(std::string(kPoisonedLockText));
    }
    return Locked(this);
  }

  // Runs fn(value) under the lock. A throwing fn breaks the lock and the exception goes on.
  template <class F>
  auto with_lock(F&& fn) -> std::expected<std::invoke_result_t<F&, T&>, std::string> {
    auto locked = lock();
    if (!locked) return std::unexpected(std::move(locked.error()));
    if constexpr (std::is_void_v<std::invoke_result_t<F&, T&>>) {
      fn(**locked);
      return {};
    } else {
      return fn(**locked);
    }
  }

  bool is_broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace platform
