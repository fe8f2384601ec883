#include "support/thread_pool.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

TEST(ThreadPool, RunsEveryJobBeforeItIsDestroyed) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(2, ThreadPool::Growth::kFixed);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, GrowingPoolNeverStarvesWhileJobsBlock) {
  // Four jobs that each wait for all four to start: a pool of one thread that
  // did not grow would deadlock here.
  ThreadPool pool(1, ThreadPool::Growth::kOnDemand);
  std::latch all_started(4);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(pool.submit([&, i] {
      all_started.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(results[i].wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(results[i].get(), i);
  }
}

TEST(ThreadPool, SubmitCarriesExceptions) {
  ThreadPool pool(1, ThreadPool::Growth::kFixed);
  auto future = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(future.get(), std::runtime_error);
}

}  // namespace
}  // namespace torvane::support
