/*
 * Tests a bounded channel made by make_channel. Values held when the last sender goes are still
 * received before the closed result. A full channel keeps a sender waiting until the receiver
 * takes a value, and a waiting sender fails once the receiver is destroyed. An optional Wakeup's
 * descriptor becomes readable both on arrival and on close, and receive_until reports kEmpty no
 * earlier than its deadline.
 */
#include "support/channel.hpp"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

using namespace std::chrono_literals;

// Polls the one descriptor with a zero timeout, so this reports readiness at this moment without
// blocking; poll answers 1 only when that descriptor is readable.
bool signalled(const Wakeup& wakeup) {
  pollfd wait{wakeup.fd(), POLLIN, 0};
  return ::poll(&wait, 1, 0) == 1;
}

TEST(Channel, ClosingAfterTheLastSenderKeepsEveryHeldValue) {
  auto [sender, receiver] = make_channel<int>(4);
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  sender.reset();
  EXPECT_TRUE(receiver.ready());
  EXPECT_EQ(receiver.receive(), 1);
  int value = 0;
  EXPECT_EQ(receiver.try_receive(value), Receive::kValue);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(receiver.try_receive(value), Receive::kClosed);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, AFullChannelMakesTheSenderWaitUntilRoomAppears) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::atomic<bool> second_sent = false;
  // The writer sends through its own copy of the sender, so the test's `sender` stays alive while
  // the copy waits on the full channel.
  std::jthread writer([&, copy = sender]() mutable {
    copy.send(2);
    second_sent = true;
  });
  // Gives the writer time to reach the full channel before checking that its send has not
  // returned.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second_sent);
  int value = 0;
  EXPECT_EQ(receiver.try_receive(value), Receive::kValue);
  // Taking the first value makes room, so the waiting send can finish and join returns.
  writer.join();
  EXPECT_TRUE(second_sent);
  EXPECT_EQ(receiver.receive(), 2);
  int none = 0;
  EXPECT_EQ(receiver.try_receive(none), Receive::kEmpty);
}

TEST(Channel, AWaitingSenderFailsWhenTheReceiverGoes) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::atomic<int> outcome = -1;
  std::jthread writer([&, copy = sender]() mutable { outcome = copy.send(2) ? 1 : 0; });
  // Lets the writer reach its waiting send before the block below destroys the moved-to receiver.
  std::this_thread::sleep_for(30ms);
  { auto gone = std::move(receiver); }
  writer.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_FALSE(sender.send(3));
}

TEST(Channel, TheWakeupIsSignalledOnArrivalAndOnClose) {
  auto wakeup = std::make_shared<Wakeup>();
  auto [sender, receiver] = make_channel<std::string>(2, wakeup);
  EXPECT_FALSE(signalled(*wakeup));
  sender.send("a");
  EXPECT_TRUE(signalled(*wakeup));
  // clear must make the descriptor unreadable again, so the readiness seen after reset comes from
  // the close and not from the earlier arrival.
  wakeup->clear();
  EXPECT_FALSE(signalled(*wakeup));
  sender.reset();
  EXPECT_TRUE(signalled(*wakeup));
}

TEST(Channel, ReceiveUntilGivesUpAtTheDeadline) {
  auto [sender, receiver] = make_channel<int>(1);
  int value = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.receive_until(start + 30ms, value), Receive::kEmpty);
  // The call must not return before the deadline, so at least 30ms have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace torvane::support
