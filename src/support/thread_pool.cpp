#include "support/thread_pool.hpp"

#include <new>
#include <system_error>

#include "support/os_error.hpp"

namespace torvane::support {

ThreadPool::ThreadPool(Options options) : options_(std::move(options)) {
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < options_.min_threads; ++i) {
    workers_.push_back(start_worker());
    ++state_->idle;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Jobs still draining may post, but no worker is added once stopping, so
  // a snapshot taken now holds every worker.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    if (options_.at_destruction == AtDestruction::kJoin) {
      worker.join();
    } else {
      worker.detach();
    }
  }
}

std::thread ThreadPool::start_worker() {
  std::function<void()> body = [state = state_] { work(state); };
  if (options_.start_thread) return options_.start_thread(std::move(body));
  return std::thread(std::move(body));
}

Result<void> ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    const bool needs_worker = state_->idle <= state_->queue.size() && !state_->stopping &&
                              workers_.size() < options_.max_threads;
    if (needs_worker) {
      try {
        workers_.push_back(start_worker());
        ++state_->idle;
      } catch (const std::system_error& error) {
        const int code = error.code().category() == std::generic_category() ||
                                 error.code().category() == std::system_category()
                             ? error.code().value()
                             : 0;
        return fail("Could not start a worker thread: " +
                    (code != 0 ? os_error(code) : std::string(error.what())));
      }
    }
    state_->queue.push_back(std::move(job));
  }
  state_->wake.notify_one();
  return {};
}

void ThreadPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    if (state->queue.empty()) return;  // stopping and drained
    auto job = std::move(state->queue.front());
    state->queue.pop_front();
    --state->idle;
    lock.unlock();
    try {
      job();
    } catch (const std::bad_alloc&) {
      // Abandoned; releasing its captures answers what it owned (a reply
      // dropped unanswered says so), and the worker goes on.
    }
    job = nullptr;  // released outside the lock: its captures may post
    lock.lock();
    ++state->idle;
  }
}

}  // namespace torvane::support
