/*
 * Matches text against patterns where '*' stands for any run of characters and every other
 * character matches only itself. check_url_scope lets a URL through when any pattern matches it,
 * and rejects it with an error naming the URL when none does. pick_file opens the dialog and then
 * waits in a coroutine for its callback. The two share state under a mutex, and a stop request is
 * checked before each wait.
 */
#include "platform/services.hpp"

namespace platform {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // After a mismatch, the last '*' takes one more text character and matching resumes just
      // after it. Example: "a*c" on "abc" fails at 'b' against 'c', retries from mark 2, and then
      // matches 'c'.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<void, std::string> check_url_scope(std::string_view url, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns)
    if (glob_match(p, url)) return {};
  return std::unexpected("Not allowed to open url " + std::string(url));
}

Task<std::optional<std::string>> pick_file(Dialog& dialog, OpenFileOptions options) {
  struct Shared {
    std::mutex mutex;
    std::optional<std::optional<std::string>> answer;
    std::shared_ptr<detail::WaitSlot> waiter = std::make_shared<detail::WaitSlot>();
  };
  co_await detail::throw_if_aborted();
  auto shared = std::make_shared<Shared>();
  dialog.open_file(std::move(options), [shared](std::optional<std::string> path) {
    {
      std::lock_guard lock(shared->mutex);
      // Only the first answer is kept. A later call of the callback returns without waking the
      // waiter again.
      if (shared->answer) return;
      shared->answer.emplace(std::move(path));
    }
    shared->waiter->wake();
  });
  for (;;) {
    co_await detail::throw_if_aborted();
    std::unique_lock lock(shared->mutex);
    // The answer is read under the same mutex the callback sets it under, and only before waiting.
    if (shared->answer) co_return std::move(*shared->answer);
    co_await shared->waiter->async_wait(lock, asio::use_awaitable);
  }
}

}  // namespace platform
