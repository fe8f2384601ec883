#include "support/coalesced_runs.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

using namespace std::chrono_literals;

// A job held until released, counting its runs and how many run at once.
struct HeldJob {
  std::atomic<int> runs{0};
  std::atomic<int> at_once{0};
  std::atomic<int> most_at_once{0};
  std::promise<void> release_first;
  std::shared_future<void> released{release_first.get_future().share()};

  int operator()() {
    const int now = ++at_once;
    int most = most_at_once.load();
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {}
    const int number = ++runs;
    if (number == 1) released.wait();
    std::this_thread::sleep_for(5ms);
    --at_once;
    return number;
  }
};

// Waits for a state; the bound only catches one that never comes.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  return done();
}

TEST(CoalescedRuns, CallsDuringARunWaitAndShareTheNextOne) {
  CoalescedRuns<int> runs;
  HeldJob job;
  auto first = std::async(std::launch::async, [&] { return runs.run([&] { return job(); }); });
  ASSERT_TRUE(wait_until([&] { return job.runs.load() == 1; }));

  std::vector<std::future<int>> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] { return runs.run([&] { return job(); }); }));
  }
  // Every call is made during the first run before it ends.
  ASSERT_TRUE(wait_until([&] { return runs.waiting() == 6 || job.runs.load() > 1; }))
      << "waited for 6 calls to wait for the first run; " << runs.waiting() << " wait";
  EXPECT_EQ(job.runs.load(), 1) << "a call started a run while one was under way";
  EXPECT_EQ(runs.waiting(), 6u);
  job.release_first.set_value();

  EXPECT_EQ(first.get(), 1);
  // Each waiting call is answered by a run that started after it was made.
  for (auto& result : waiting) EXPECT_EQ(result.get(), 2);
  EXPECT_EQ(job.runs.load(), 2);
  EXPECT_EQ(job.most_at_once.load(), 1);

  // Later calls, alone, run again.
  EXPECT_EQ(runs.run([&] { return job(); }), 3);
}

TEST(CoalescedRuns, ManyCallersNeverOverlap) {
  CoalescedRuns<int> runs;
  HeldJob job;
  job.release_first.set_value();
  std::vector<std::jthread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) runs.run([&] { return job(); });
    });
  }
  callers.clear();
  EXPECT_EQ(job.most_at_once.load(), 1);
  EXPECT_GE(job.runs.load(), 1);
}

TEST(CoalescedRuns, AJobThatThrowsLeavesTheNextCallToRun) {
  CoalescedRuns<int> runs;
  EXPECT_THROW(runs.run([]() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
  EXPECT_EQ(runs.run([] { return 7; }), 7);
}

}  // namespace
}  // namespace torvane::support
