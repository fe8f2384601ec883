/*
 * Tests EventQueue's wake rule: one wake until next() finds the queue empty or pause() is called.
 * It also checks that the oldest droppable events go past capacity, that kept replies are neither
 * dropped nor counted, that close discards what is queued and refuses more, and that concurrent
 * pushers lose nothing within capacity.
 */
#include "support/event_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace torvane::support {
namespace {

TEST(EventQueue, WakesOnceUntilTheDrainerHasEmptiedIt) {
  int wakes = 0;
  EventQueue queue(8, [&] { ++wakes; });
  queue.push("a", "1");
  queue.push("b", "2");
  // The second push finds a wake already pending, so it does not wake again.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queue.next()->name, "a");
  EXPECT_EQ(queue.next()->json, "2");
  EXPECT_FALSE(queue.next().has_value());
  queue.push("c", "3");
  // next() finding the queue empty re-armed the wake, so this push wakes again.
  EXPECT_EQ(wakes, 2);
}

TEST(EventQueue, APausedDrainerIsWokenByTheNextEvent) {
  int wakes = 0;
  EventQueue queue(8, [&] { ++wakes; });
  queue.push("a", "1");
  queue.push("b", "2");
  ASSERT_TRUE(queue.next().has_value());
  queue.pause();
  queue.push("c", "3");
  // pause re-armed the wake with "b" still queued, so "c" wakes again even though the queue never
  // emptied.
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.next()->name, "b");
  EXPECT_EQ(queue.next()->name, "c");
}

TEST(EventQueue, DropsTheOldestBeyondCapacityAndEverythingWhenClosed) {
  EventQueue queue(2, [] {});
  queue.push("a", "1");
  queue.push("b", "2");
  queue.push("c", "3");
  // With capacity 2, pushing "c" dropped "a".
  EXPECT_EQ(queue.next()->name, "b");
  EXPECT_EQ(queue.next()->name, "c");
  queue.push("d", "4");
  queue.close();
  queue.push("e", "5");
  // close discarded "d", and "e" was refused after it.
  EXPECT_FALSE(queue.next().has_value());
}

TEST(EventQueue, KeptEntriesAreNeverDroppedNorCounted) {
  EventQueue queue(2, [] {});
  queue.push("reply", "r1", Delivery::kKept);
  queue.push("a", "1");
  queue.push("reply", "r2", Delivery::kKept);
  queue.push("b", "2");
  queue.push("c", "3");  // drops "a", the oldest droppable, not the reply before it
  std::vector<std::string> order;
  while (auto event = queue.next()) order.push_back(event->json);
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "r2", "2", "3"}));
}

TEST(EventQueue, ConcurrentPushersLoseNothingWithinCapacity) {
  std::atomic<int> wakes = 0;
  EventQueue queue(100000, [&] { ++wakes; });
  std::vector<std::jthread> pushers;
  for (int t = 0; t < 4; ++t) {
    pushers.emplace_back([&queue] {
      for (int i = 0; i < 1000; ++i) queue.push("run-update", "{}");
    });
  }
  int drained = 0;
  // Busy-drains while the pushers run. The capacity of 100000 exceeds 4000, so none is dropped and
  // exactly 4000 arrive.
  while (drained < 4000) {
    if (queue.next()) ++drained;
  }
  // Clearing joins the jthreads, so the check below sees every push done.
  pushers.clear();
  EXPECT_FALSE(queue.next().has_value());
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace torvane::support
