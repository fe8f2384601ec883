// CoalescedRuns: runs a job so that two runs never overlap. A call made
// while a run is under way waits for it to end, then shares the next run
// with every other call made meanwhile: each caller gets a result of a run
// that started after its call, and a storm of calls costs two runs, not one
// each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace torvane::support {

template <typename T>
class CoalescedRuns {
 public:
  // Runs `job` (or waits for the run that serves this call) and answers its
  // result. `job` must not call run() on the same object.
  template <typename Job>
  T run(Job&& job) {
    std::unique_lock lock(mutex_);
    // The first run that starts after now serves this call.
    const std::uint64_t serving = started_ + 1;
    ++waiting_;
    done_.wait(lock, [&] { return finished_ >= serving || !running_; });
    --waiting_;
    if (finished_ >= serving) return *last_;
    running_ = true;
    started_ = serving;
    lock.unlock();
    std::optional<T> result;
    try {
      result.emplace(job());
    } catch (...) {
      lock.lock();
      running_ = false;
      done_.notify_all();
      throw;
    }
    lock.lock();
    last_ = result;
    finished_ = serving;
    running_ = false;
    done_.notify_all();
    return std::move(*result);
  }

  // How many calls wait for a run to end: a state a test can wait for, to
  // know its calls were made during a run.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  std::uint64_t started_ = 0;   // number of the newest run started
  std::uint64_t finished_ = 0;  // number of the newest run finished
  std::optional<T> last_;       // its result
  std::size_t waiting_ = 0;     // calls in the wait above
};

}  // namespace torvane::support
