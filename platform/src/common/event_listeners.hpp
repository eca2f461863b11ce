// The listeners that pages register through the event facility, by window.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PageListeners {
 public:
  // A new listener of `event` in the window's page; the id is unique in the process.
  std::uint64_t add(const std::string& label, std::string event);
  bool remove(const std::string& label, std::uint64_t id);
  // The window's listeners of `event`, oldest first.
  std::vector<std::uint64_t> of(std::string_view label, std::string_view event) const;
  // The window has gone: its page's listeners with it.
  void forget(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> by_window_;
};

}  // namespace platform
