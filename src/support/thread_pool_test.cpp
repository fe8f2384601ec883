/*
 * Exercises ThreadPool through its public calls. Destruction in join mode drains the queue, a
 * growing pool adds workers for jobs that block, and a storm of jobs stays within max_threads. A
 * failed thread start refuses the job while the pool keeps working, a detached pool leaves a
 * running job to finish, and submit carries a job's exception to its future.
 */
#include "support/thread_pool.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

using Options = ThreadPool::Options;

TEST(ThreadPool, RunsEveryJobBeforeItIsDestroyed) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(Options{.min_threads = 2, .max_threads = 2});
    // The destructor joins only after the workers have drained the queue, so all 100 increments
    // are counted once the block ends.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.post([&] { ++done; }));
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, GrowingPoolNeverStarvesWhileJobsBlock) {
  // Four jobs that each wait for all four to start: a pool of one thread that
  // did not grow would deadlock here.
  ThreadPool pool(Options{.min_threads = 1, .max_threads = 4});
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

TEST(ThreadPool, StormBeyondTheBoundQueuesAndCompletes) {
  std::atomic<int> threads_started{0};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<int> done{0};
  {
    ThreadPool pool(Options{.min_threads = 1,
                            .max_threads = 4,
                            .start_thread = [&](std::function<void()> body) {
                              ++threads_started;
                              return std::thread(std::move(body));
                            }});
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(pool.post([&] {
        int now = ++running;
        int seen = most_running.load();
        // Compare-and-swap loop that raises most_running to now; a failed exchange reloads seen,
        // and the loop ends once seen is already at least now.
        while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --running;
        ++done;
      }));
    }
  }
  EXPECT_EQ(done.load(), 500);
  // One worker comes from construction and at most three more are grown; jobs past the bound wait
  // in the queue instead of starting threads.
  EXPECT_LE(threads_started.load(), 4);
  EXPECT_LE(most_running.load(), 4);
}

TEST(ThreadPool, AJobWithoutAThreadIsRefusedAndThePoolCarriesOn) {
  std::atomic<int> starts{0};
  ThreadPool pool(Options{.min_threads = 1,
                          .max_threads = 8,
                          .start_thread = [&](std::function<void()> body) -> std::thread {
                            // Only the constructor's start succeeds; every later start throws as
                            // std::thread does when the system has no thread to give.
                            if (++starts > 1) {
                              throw std::system_error(EAGAIN, std::generic_category());
                            }
                            return std::thread(std::move(body));
                          }});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch busy(1);
  ASSERT_TRUE(pool.post([&, released] {
    busy.count_down();
    released.wait();
  }));
  busy.wait();

  std::atomic<bool> refused_ran{false};
  // The single worker is busy, so idle (0) is not above the queue size (0) and post tries to start
  // a worker; the throw makes it refuse the job without queueing it.
  auto refused = pool.post([&] { refused_ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Could not start a worker thread: Resource temporarily unavailable (os error 11)");
  // submit goes through post, so the same refusal arrives as a std::runtime_error in the future.
  auto submitted = pool.submit([] { return 1; });
  EXPECT_THROW(submitted.get(), std::runtime_error);

  release.set_value();
  // Once the worker is idle again no thread is needed, so jobs run.
  for (;;) {
    // The worker counts itself idle only after releasing its job and retaking the lock, so a post
    // can still see idle 0 and be refused; once idle is 1 against an empty queue, no thread is
    // needed.
    auto retry = pool.submit([] { return 7; });
    try {
      EXPECT_EQ(retry.get(), 7);
      break;
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the worker is not idle yet
    }
  }
  // A refused job is never queued, so it did not run later either.
  EXPECT_FALSE(refused_ran.load());
}

TEST(ThreadPool, DetachedPoolLetsRunningJobsFinishAfterIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The promise is shared with the job, so it outlives both the block and the pool.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> finished_future = finished->get_future();
  {
    ThreadPool pool(Options{.min_threads = 1,
                            .max_threads = 1,
                            .at_destruction = ThreadPool::AtDestruction::kDetach});
    ASSERT_TRUE(pool.post([released, finished] {
      released.wait();
      finished->set_value();
    }));
  }  // does not wait for the job
  release.set_value();
  EXPECT_EQ(finished_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ThreadPool, SubmitCarriesExceptions) {
  ThreadPool pool(Options{});
  auto future = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(future.get(), std::runtime_error);
}

}  // namespace
}  // namespace torvane::support
