#include "runner/read_pace.hpp"

#include <algorithm>

namespace torvane::runner {

void ReadPace::refill(Clock::time_point now) {
  if (now <= at_) return;
  using std::chrono::nanoseconds;
  const auto elapsed = std::chrono::duration_cast<nanoseconds>(now - at_).count();
  // Whole bytes only; the clock moves on by what they took, so fractions
  // are never lost between calls.
  const auto earned = static_cast<std::uint64_t>(
      static_cast<long double>(elapsed) * limits_.bytes_per_second / 1e9L);
  if (allowance_ + earned >= limits_.burst_bytes) {
    allowance_ = limits_.burst_bytes;
    at_ = now;
    return;
  }
  if (earned == 0) return;
  allowance_ += earned;
  at_ += nanoseconds(static_cast<std::int64_t>(static_cast<long double>(earned) * 1e9L /
                                               limits_.bytes_per_second));
}

ReadPace::Clock::duration ReadPace::wait(std::size_t want, Clock::time_point now) {
  refill(now);
  const std::uint64_t needed = std::min<std::uint64_t>(want, limits_.burst_bytes);
  if (allowance_ >= needed) return Clock::duration::zero();
  const long double seconds =
      static_cast<long double>(needed - allowance_) / limits_.bytes_per_second;
  // Rounded up, so that the wait never ends just short of the allowance.
  return std::chrono::ceil<Clock::duration>(std::chrono::duration<long double>(seconds));
}

std::size_t ReadPace::allowed(Clock::time_point now) {
  refill(now);
  return static_cast<std::size_t>(allowance_);
}

void ReadPace::took(std::size_t bytes, Clock::time_point now) {
  refill(now);
  allowance_ -= std::min<std::uint64_t>(bytes, allowance_);
}

}  // namespace torvane::runner
