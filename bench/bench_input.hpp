// Shared by the benchmarks: their numeric arguments, the log-like output
// the capture benchmarks push through a run, and the processor time used.
#pragma once

#include <sys/resource.h>

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::bench {

// argv[index] as a positive count; `fallback` when it is absent, not a number
// or 0.
inline std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
  if (argc <= index) return fallback;
  const std::string_view text = argv[index];
  std::size_t value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value == 0 ? fallback : value;
}

// A shell command writing `mebibytes` MiB of one repeated access-log line.
inline std::string command_for(std::size_t mebibytes) {
  return "yes '2024-05-01T12:00:00Z INFO request handled method=GET path=/api/items "
         "status=200 duration=12ms' | head -c " +
         std::to_string(mebibytes * 1024 * 1024);
}

// Processor seconds of this process and of its children reaped so far (the
// tools and gits a benchmark starts).
inline double cpu_seconds() {
  auto seconds = [](const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}

}  // namespace torvane::bench
