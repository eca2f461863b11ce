// A small ring buffer with a fixed capacity.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace demo {

template <typename T, std::size_t N>
class RingBuffer {
 public:
  static_assert(N > 0, "capacity must be positive");

  // Writes to the slot after the last item: with N = 4, head 3 and size 2, the value lands in slot
  // 1. A full buffer refuses the value.
  bool push(const T& value) noexcept {
    if (size_ == N) return false;
    items_[(head_ + size_) % N] = value;
    ++size_;
    return true;
  }

  std::optional<T> pop() noexcept {
    if (size_ == 0) return std::nullopt;
    T value = std::move(items_[head_]);
    head_ = (head_ + 1) % N;
    --size_;
    return value;
  }

  [[nodiscard]] constexpr std::size_t size() const { return size_; }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0, size_ = 0;
};

// The do-while wrapper makes the macro a single statement that takes a trailing semicolon.
#define DEMO_CHECK(cond) \
  do {                   \
    if (!(cond)) throw std::logic_error(#cond); \
  } while (false)

inline int parse_digit(char c) {
  switch (c) {
    // The case range is a GNU extension.
    case '0' ... '9': return c - '0';
    default: return -1;
  }
}

auto greet = [](std::string_view who) -> std::string {
  return std::string("Hello, ") + std::string(who) + "!\n";
};

}  // namespace demo
