#include "storage/ticket_lock.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::storage {
namespace {

// Waits until `count` callers queue behind the holder; a generous bound
// only catches a caller that never queued.
bool queued(const TicketLock& lock, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lock.waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// What happened under the lock, in order; read and written only by its holder.
struct Log {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
};

// A holder that lets the lock go and takes it again at once, batch after
// batch as a prune does, goes after the caller that queued during each batch:
// every caller is served before the next batch, never after the last one.
TEST(TicketLock, ACallerQueuedDuringABatchGoesBeforeTheNextBatch) {
  TicketLock lock;
  Log log;
  std::vector<std::jthread> callers;
  lock.lock();
  for (int batch = 0; batch < 20; ++batch) {
    log.add("batch " + std::to_string(batch));
    callers.emplace_back([&lock, &log, batch] {
      std::lock_guard guard(lock);
      log.add("caller " + std::to_string(batch));
    });
    if (!queued(lock, 1)) {
      ADD_FAILURE() << "caller " << batch << " never queued; waiting " << lock.waiting();
      break;
    }
    lock.unlock();
    lock.lock();
    if (log.entries.back() != "caller " + std::to_string(batch)) {
      ADD_FAILURE() << "the batch after " << batch
                    << " took the lock back before the caller queued during it; last: "
                    << log.entries.back();
      break;
    }
  }
  // Let go on failure too, so the callers end.
  lock.unlock();
  callers.clear();
  EXPECT_EQ(log.entries.size(), 40u);
}

// Callers that queued one after another are served in that order.
TEST(TicketLock, ServesQueuedCallersInTheOrderTheyCame) {
  TicketLock lock;
  Log log;
  std::vector<std::jthread> callers;
  lock.lock();
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&lock, &log, i] {
      std::lock_guard guard(lock);
      log.add(std::to_string(i));
    });
    ASSERT_TRUE(queued(lock, i + 1)) << "caller " << i << " never queued; waiting "
                                     << lock.waiting();
  }
  lock.unlock();
  callers.clear();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(lock.waiting(), 0u);
}

// One holder at a time: unguarded increments under the lock add up exactly.
TEST(TicketLock, LetsOneHolderInAtATime) {
  TicketLock lock;
  long total = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          std::lock_guard guard(lock);
          const long seen = total;
          total = seen + 1;
        }
      });
    }
  }
  EXPECT_EQ(total, 8 * 2000);
}

}  // namespace
}  // namespace torvane::storage
