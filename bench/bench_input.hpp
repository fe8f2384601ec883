// Shared by the benchmarks: their numeric arguments and the log-like output
// the capture benchmarks push through a run.
#pragma once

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

}  // namespace torvane::bench
