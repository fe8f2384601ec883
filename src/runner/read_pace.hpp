// How fast a reader takes the output of a printer that never pauses.
//
// Output is read at full speed for a burst (a whole build's log, the dump
// of a large file) and at a steady rate once a printer has spent it: its
// pipe then fills and it waits on its writes, as it would on a terminal, so
// a runaway printer (`yes`) costs the engine a bounded share of a core
// instead of two cores for as long as it runs. Nothing is dropped: what is
// read later is read all the same. A token bucket: the burst refills at the
// steady rate while the printer is quiet. Pure: the clock is the caller's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace torvane::runner {

// Both above zero.
struct ReadPaceLimits {
  std::uint64_t burst_bytes = 0;
  std::uint64_t bytes_per_second = 0;
};

// 512 MiB at full speed, then 8 MiB a second: the tail the page sees (1 MiB)
// is still renewed eight times a second.
inline constexpr ReadPaceLimits kReadPace{std::uint64_t{512} << 20, std::uint64_t{8} << 20};

class ReadPace {
 public:
  using Clock = std::chrono::steady_clock;

  ReadPace(ReadPaceLimits limits, Clock::time_point start)
      : limits_(limits), allowance_(limits.burst_bytes), at_(start) {}

  // How long to wait at `now` before `want` bytes may be read (zero: read
  // now). `want` beyond the burst is treated as the burst.
  Clock::duration wait(std::size_t want, Clock::time_point now);
  // How many bytes may be read at `now`.
  std::size_t allowed(Clock::time_point now);
  // Counts bytes read at `now` against the allowance.
  void took(std::size_t bytes, Clock::time_point now);

 private:
  void refill(Clock::time_point now);

  ReadPaceLimits limits_;
  std::uint64_t allowance_;  // bytes that may be read now
  Clock::time_point at_;     // when the allowance was last brought up to date
};

}  // namespace torvane::runner
