// ThreadPool: runs posted jobs on worker threads. A fixed pool serves the
// asynchronous commands; a growing pool serves blocking work (a job may wait
// for a dialog for minutes, so such a pool must never run out of threads).
//
// Jobs must not throw: a job that does is a programming error and ends the
// process, as an exception escaping any thread's top would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace torvane::support {

class ThreadPool {
 public:
  enum class Growth { kFixed, kOnDemand };

  // kFixed keeps `threads` workers; kOnDemand keeps at least `threads` and
  // adds one whenever a job arrives with every worker busy.
  ThreadPool(std::size_t threads, Growth growth);
  ~ThreadPool();  // finishes the queued jobs, then joins every worker
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

  // Runs `work` on the pool and returns its future; an exception thrown by
  // `work` is carried by the future.
  template <typename F>
  auto submit(F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

 private:
  void work();

  const Growth growth_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace torvane::support
