// ThreadPool: runs posted jobs on worker threads. A fixed pool keeps its
// workers; a growing pool adds a worker whenever a job arrives with every
// worker busy, up to a bound, and queues the jobs beyond it.
//
// Why a bound cannot deadlock the commands: a job may wait, but only on
// something that is already running: another job that holds a thread (the
// shared login-shell PATH probe), a child process, a lock held for one store
// statement or one launch, or the main thread showing a dialog to the user.
// No job waits for a job still queued, and the main thread never waits for
// the pool, so every running job ends and frees its thread whatever the
// bound. The bound only decides how many jobs can wait at once:
// kCommandThreads leaves room for many save dialogs left open (an export
// keeps its thread until the user answers) while a storm of commands queues
// instead of asking the system for a thread each.
//
// Jobs must not throw: a job that does is a programming error and ends the
// process, as an exception escaping any thread's top would. Running out of
// memory is the one exception: the job is abandoned and the worker goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace torvane::support {

// The bound of the pools that run the page's commands.
inline constexpr std::size_t kCommandThreads = 64;

class ThreadPool {
 public:
  // Starts one worker running `body`, or throws std::system_error as
  // std::thread does when the system has no thread to give.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  enum class AtDestruction {
    kJoin,    // finish the queued jobs, then join every worker
    kDetach,  // refuse new jobs; workers finish the queue on their own
  };

  struct Options {
    std::size_t min_threads = 1;   // started at construction
    std::size_t max_threads = 1;   // never more workers than this
    AtDestruction at_destruction = AtDestruction::kJoin;
    ThreadStarter start_thread = nullptr;  // none: std::thread
  };

  // Throws std::system_error when the first min_threads cannot be started.
  explicit ThreadPool(Options options);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues the job, starting a worker when every worker is busy and the
  // bound allows. When that worker cannot be started the job is not queued
  // and the error names why, so the caller can answer instead of waiting.
  Result<void> post(std::function<void()> job);

  // Runs `work` on the pool and returns its future; an exception thrown by
  // `work` is carried by the future, and a job the pool refused carries
  // std::runtime_error with post()'s text.
  template <typename F>
  auto submit(F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    if (auto posted = post([task] { (*task)(); }); !posted) {
      std::promise<R> refused;
      refused.set_exception(std::make_exception_ptr(std::runtime_error(posted.error())));
      return refused.get_future();
    }
    return future;
  }

 private:
  // Shared with the workers, so detached ones outlive the pool safely.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;  // workers not running a job, started ones included
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& state);
  std::thread start_worker();

  const Options options_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> workers_;  // guarded by state_->mutex
};

}  // namespace torvane::support
