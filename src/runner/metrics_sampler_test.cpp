#include "runner/metrics_sampler.hpp"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records each listing's groups and answers each group's id as its memory
// and, as its CPU, how many samples its history has seen before.
struct FakeTools {
  std::mutex mutex;
  std::vector<std::vector<std::uint32_t>> listings;
  std::vector<Clock::time_point> at;

  MetricsSampler::Inspect inspect() {
    return [this](std::span<const ports::GroupRequest> groups) {
      std::vector<std::uint32_t> ids;
      std::vector<ports::Metrics> samples;
      for (const ports::GroupRequest& group : groups) {
        ids.push_back(group.pgid);
        const double seen = group.history.taken_at.value_or(0);
        group.history.taken_at = seen + 1;
        samples.push_back({{}, seen, group.pgid});
      }
      std::lock_guard lock(mutex);
      listings.push_back(ids);
      at.push_back(Clock::now());
      return samples;
    };
  }
};

std::shared_ptr<ports::CpuHistory> history() { return std::make_shared<ports::CpuHistory>(); }

std::optional<ports::Metrics> await(support::Receiver<ports::Metrics>& receiver,
                                    std::chrono::milliseconds limit = 60s) {
  const auto deadline = Clock::now() + limit;
  ports::Metrics sample;
  while (Clock::now() < deadline) {
    if (receiver.try_receive(sample) == support::Receive::kValue) return sample;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

TEST(MetricsSampler, RequestsBetweenListingsShareTheNextOneEachGettingItsOwnSample) {
  FakeTools tools;
  constexpr auto kPeriod = 1000ms;
  MetricsSampler sampler(tools.inspect(), kPeriod);
  auto [first_sink, first] = support::make_channel<ports::Metrics>(1);
  auto [second_sink, second] = support::make_channel<ports::Metrics>(1);
  auto [third_sink, third] = support::make_channel<ports::Metrics>(1);

  // An idle sampler lists at once.
  const auto asked = Clock::now();
  sampler.request(11, history(), first_sink);
  ASSERT_EQ(await(first)->memory, 11u);
  EXPECT_LT(Clock::now() - asked, kPeriod);

  // Two runs whose ticks fall within one period are answered by one listing,
  // one period after the last.
  sampler.request(22, history(), second_sink);
  sampler.request(33, history(), third_sink);
  ASSERT_EQ(await(second)->memory, 22u);
  ASSERT_EQ(await(third)->memory, 33u);

  std::lock_guard lock(tools.mutex);
  ASSERT_EQ(tools.listings.size(), 2u);
  EXPECT_EQ(tools.listings[0], (std::vector<std::uint32_t>{11}));
  EXPECT_EQ(tools.listings[1], (std::vector<std::uint32_t>{22, 33}));
  // The sampler times its period from just before it lists, the fake tool
  // stamps a moment later: allow that moment.
  EXPECT_GE(tools.at[1] - tools.at[0], kPeriod - 20ms);
}

// A run's CPU share is told from its own previous sample: each listing hands
// every group the history its request brought, and keeps nothing itself.
TEST(MetricsSampler, EachSampleReadsAndUpdatesTheHistoryItsRunHandsIn) {
  FakeTools tools;
  MetricsSampler sampler(tools.inspect(), 10ms);
  auto [sink, receiver] = support::make_channel<ports::Metrics>(1);
  auto [other_sink, other] = support::make_channel<ports::Metrics>(1);
  const auto mine = history();
  for (double seen : {0.0, 1.0, 2.0}) {
    sampler.request(7, mine, sink);
    sampler.request(8, history(), other_sink);  // a fresh history every time
    ASSERT_EQ(await(receiver)->cpu, seen);
    ASSERT_EQ(await(other)->cpu, 0.0);
  }
  EXPECT_EQ(mine->taken_at, 3.0);
}

TEST(MetricsSampler, ASinkWhoseRunHasEndedIsSkippedAndStoppingDoesNotWait) {
  FakeTools tools;
  auto sampler = std::make_unique<MetricsSampler>(tools.inspect(), 10s);
  {
    auto [gone_sink, gone] = support::make_channel<ports::Metrics>(1);
    sampler->request(1, history(), gone_sink);
  }  // the receiver is dropped: the sample has nowhere to go
  auto [sink, receiver] = support::make_channel<ports::Metrics>(1);
  sampler->request(2, history(), sink);
  EXPECT_TRUE(await(receiver));
  sampler->request(3, history(), sink);  // waits for its period when the sampler goes
  const auto start = Clock::now();
  sampler.reset();
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace torvane::runner
