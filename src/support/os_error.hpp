// The text form of operating-system errors, as every module passes them on:
// the system's description, then " (os error N)".
#pragma once

#include <string>

namespace torvane::support {

std::string os_error(int error_number);

// os_error(errno), read at the call.
std::string last_os_error();

}  // namespace torvane::support
