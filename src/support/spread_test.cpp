#include "support/spread.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

TEST(Spread, EveryIndexOnceWhateverTheSpread) {
  for (const auto& [count, at_once] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 4}, {1, 4}, {7, 1}, {7, 0}, {100, 8}, {3, 64}}) {
    std::vector<std::atomic<int>> calls(count);
    for_each_spread(count, at_once, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << count << " " << at_once << " " << i;
  }
}

// Four pieces that each wait until all four have started: they can only end
// if four threads run them together.
TEST(Spread, RunsUpToAtOnceTogetherAndNoMore) {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  std::size_t most = 0;
  for_each_spread(8, 4, [&](std::size_t i) {
    std::unique_lock lock(mutex);
    ++running;
    most = std::max(most, running);
    changed.notify_all();
    if (i < 4) changed.wait(lock, [&] { return most >= 4; });
    --running;
  });
  EXPECT_EQ(most, 4u);
}

}  // namespace
}  // namespace torvane::support
