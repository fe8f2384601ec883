// Reading one small /proc file whole, relative to an open /proc descriptor,
// for the Linux sampler and the run's process tracking alike.
#pragma once

#include <string>

namespace torvane::ports {

// The whole file at `path` under the folder `at` into `text`; false when it
// cannot be opened or read (the process may have gone meanwhile).
bool read_proc_file(int at, const char* path, std::string& text);

}  // namespace torvane::ports
