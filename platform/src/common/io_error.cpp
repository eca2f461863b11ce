#include "platform/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

std::string io_error_text(int errnum) {
  char buf[256];
  // The GNU variant returns a pointer that may or may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

std::string io_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return io_error_text(ec.value());
  return ec.message();
}

std::string last_io_error_text() { return io_error_text(errno); }

}  // namespace platform
