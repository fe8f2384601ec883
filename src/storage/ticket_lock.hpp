// A lock that serves its callers in the order they asked for it (a ticket
// lock). A plain mutex hands itself to no waiter in particular: a thread
// that lets it go and takes it again at once, as a prune does between its
// batches, usually wins it back, and a caller waiting meanwhile can wait
// for the whole prune. Here each lock() draws the next ticket and waits for
// its number to be served, so a caller already waiting goes before the one
// that just let the lock go. Meets BasicLockable, for std::lock_guard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace torvane::storage {

class TicketLock {
 public:
  TicketLock() = default;
  TicketLock(const TicketLock&) = delete;
  TicketLock& operator=(const TicketLock&) = delete;

  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }

  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    // Every waiter checks whether its number came up; there are a few at most.
    turn_.notify_all();
  }

  // How many callers wait for their turn, the holder not counted: a state a
  // test can wait for, to know a caller has queued.
  std::uint64_t waiting() const {
    std::lock_guard guard(mutex_);
    return next_ - serving_ - (next_ > serving_ ? 1 : 0);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;     // the ticket the next lock() draws
  std::uint64_t serving_ = 0;  // the ticket whose holder may go
};

}  // namespace torvane::storage
