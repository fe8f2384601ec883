/*
 * Tests the termination helpers. Table cases check the ps listing parser against group 4242, and
 * real child processes check group_stopped and terminate.
 */
#include "runner/termination.hpp"

#include <signal.h>

#include <chrono>

#include <gtest/gtest.h>

#include "runner/runner_test_support.hpp"

namespace torvane::runner {
namespace {

using namespace std::chrono_literals;

TEST(GroupListing, OnlyLiveMembersOfTheGroupCount) {
  struct Case {
    const char* name;
    const char* listing;
    bool live;
  };
  const Case cases[] = {
      {"no member", "  1 Ss\n  77 S\n", false},
      {"a sleeping member", "  1 Ss\n 4242 S+\n", true},
      {"a zombie member only", "4242 Z\n4242 Z+\r\n", false},
      {"a member without a state", "4242\n", true},
      {"a carriage return is dropped", "4242 Zs\r\n", false},
      {"other numbers and text are skipped", "PGID STAT\n42420 S\n424 R\nx4242 S\n", false},
      {"tabs separate fields too", "\t4242\tR\n", true},
      {"an empty listing", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_has_live_member(c.listing, 4242), c.live) << c.name;
}

TEST(GroupStopped, AGroupWithNoProcessIsStoppedAtOnce) {
  support::SpawnOptions options;
  options.program = "/bin/true";
  options.new_process_group = true;
  auto child = support::spawn(options);
  ASSERT_TRUE(child);
  const pid_t group = child->pid();
  // The leader has exited and been reaped, so its group has no member and the first probe already
  // succeeds, well inside 200 ms.
  ASSERT_TRUE(child->wait());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(group_stopped(group));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(GroupStopped, AGroupWithALiveMemberIsNotStopped) {
  auto child = testing::sleeping_group();
  ASSERT_TRUE(child);
  // The member keeps running, so all 20 probes fail and the ps listing still shows it.
  EXPECT_FALSE(group_stopped(child->pid()));
}

TEST(Terminate, ALeaderThatIgnoresTermIsKilledAfterTheGrace) {
  auto tree = reaper::start_tree(
      {"/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}, {}, "/"});
  ASSERT_TRUE(tree);
  auto out = tree->take_stdout();
  char byte;
  ASSERT_EQ(::read(out.get(), &byte, 1), 1);  // the trap is set
  const auto start = std::chrono::steady_clock::now();
  const WaitResult ended = terminate(*tree);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGKILL);
  // The ignored SIGTERM forces the first 2 s wait to run out, and 1900 ms allows for clock slack.
  // The upper bound shows SIGKILL ended it well before the second wait ran out.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3500ms);
}

}  // namespace
}  // namespace torvane::runner
