#include "support/thread_pool.hpp"

namespace torvane::support {

ThreadPool::ThreadPool(std::size_t threads, Growth growth) : growth_(growth) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Workers may still be added by jobs that post while draining, so join
  // under a snapshot taken once nothing can be added any more.
  std::vector<std::thread> workers;
  {
    std::unique_lock lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (growth_ == Growth::kOnDemand && idle_ < queue_.size() && !stopping_) {
      workers_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace torvane::support
