// strerror_r is used (not strerror) because probes and readers call this from
// many threads at once.
#include "support/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace torvane::support {

std::string os_error(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

std::string last_os_error() { return os_error(errno); }

}  // namespace torvane::support
