// The cause text of a failed system call: the system's message followed by " (os error N)",
// for example "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace platform {

std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& ec);
// From the current errno.
std::string last_io_error_text();

}  // namespace platform
