/*
 * Tests Run::transition over every pair of the ten statuses, checking refusal messages and that
 * refused moves leave the run untouched. It also checks how final moves stamp the end time and
 * duration from the clock. Other tests cover is_active, the random identifier and the real clock.
 * The fixture installs a test clock reading clock_ on every call and restores the real clock
 * afterwards. run_in builds a sample run started at 100 with revision 7 in any given status.
 */
#include "models/run_state.hpp"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/run.hpp"
#include "models/sample_run_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::models {
namespace {

// The five active statuses come first, then the five final ones.
const std::vector<RunStatus> kStatuses = {
    "queued"_status,  "preflighting"_status, "awaiting_confirmation"_status, "starting"_status,  "running"_status,
    "success"_status, "failed"_status,       "cancelled"_status,             "timed_out"_status, "interrupted"_status,
};

class RunStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads clock_ on each call, so a test can move the clock after SetUp.
    set_clock_for_testing([this] { return clock_; });
  }
  // An empty function puts the real clock back, so later tests are not affected.
  void TearDown() override { set_clock_for_testing({}); }

  static models::Run run_in(Status status) {
    models::Run run = testing::sample_run("run-1", std::move(status), 100);
    // Starting at 7 lets each test see the single increment as 8.
    run.details.revision = 7;
    return run;
  }

  std::uint64_t clock_ = 4500;
};

TEST(IsActive, TrueExactlyForTheFiveActiveStatuses) {
  for (const auto& status : kStatuses) {
    const bool expected = status == "queued"_status || status == "preflighting"_status ||
                          status == "awaiting_confirmation"_status || status == "starting"_status ||
                          status == "running"_status;
    EXPECT_EQ(is_active(status), expected) << status;
  }
  // Status text is case-sensitive, and unknown or empty text is never active.
  EXPECT_FALSE(is_active(Status::from_text("Running")));
  EXPECT_FALSE(is_active(Status::from_text("paused")));
  EXPECT_FALSE(is_active(Status::from_text("")));
}

// The whole table: every listed pair moves, every other pair of known
// statuses (and the same-status pairs) is refused.
TEST_F(RunStateTest, AllowsExactlyTheListedMoves) {
  // The 18 allowed pairs. Every other of the 100 ordered pairs, including each same-status pair
  // and any pair out of a final status, must be refused.
  const std::set<std::pair<RunStatus, RunStatus>> allowed = {
      {"queued"_status, "preflighting"_status},           {"queued"_status, "cancelled"_status},
      {"queued"_status, "interrupted"_status},            {"preflighting"_status, "awaiting_confirmation"_status},
      {"preflighting"_status, "failed"_status},           {"preflighting"_status, "interrupted"_status},
      {"awaiting_confirmation"_status, "starting"_status}, {"awaiting_confirmation"_status, "cancelled"_status},
      {"awaiting_confirmation"_status, "failed"_status},  {"awaiting_confirmation"_status, "interrupted"_status},
      {"starting"_status, "running"_status},              {"starting"_status, "failed"_status},
      {"starting"_status, "interrupted"_status},          {"running"_status, "success"_status},
      {"running"_status, "failed"_status},                {"running"_status, "cancelled"_status},
      {"running"_status, "timed_out"_status},             {"running"_status, "interrupted"_status},
  };
  for (const auto& from : kStatuses) {
    for (const auto& to : kStatuses) {
      models::Run run = run_in(from);
      const auto result = run.transition(to);
      EXPECT_EQ(result.has_value(), allowed.contains({from, to})) << from << " -> " << to;
      if (result) {
        EXPECT_EQ(run.status, to);
      }
    }
  }
}

// Unknown texts on either side are refused too, and the message shows each status exactly as
// given.
TEST_F(RunStateTest, RefusalNamesBothStatusesAndChangesNothing) {
  struct Case {
    Status from, to;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"running"_status, "running"_status, "Invalid execution transition: running \u2192 running"},
      {"success"_status, "failed"_status, "Invalid execution transition: success \u2192 failed"},
      {"starting"_status, "cancelled"_status, "Invalid execution transition: starting \u2192 cancelled"},
      {"queued"_status, "failed"_status, "Invalid execution transition: queued \u2192 failed"},
      {Status::from_text("Running"), "success"_status,
       "Invalid execution transition: Running \u2192 success"},
      {Status::from_text("paused"), "interrupted"_status,
       "Invalid execution transition: paused \u2192 interrupted"},
      {"running"_status, Status::from_text("Success"),
       "Invalid execution transition: running \u2192 Success"},
  };
  for (const auto& c : cases) {
    models::Run run = run_in(c.from);
    // A launch time is set so that a refused move which wrongly stamped a duration would break the
    // equality below.
    run.details.process_started_at = 50;
    const models::Run before = run;
    const auto result = run.transition(c.to);
    ASSERT_FALSE(result.has_value()) << c.from << " -> " << c.to;
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(run, before) << "a refused move changed the run";
  }
}

// The duration runs from the launch: 4500 - 1000 = 3500. The sample run already has one
// transition, so the list grows to 2.
TEST_F(RunStateTest, FinalMoveSetsEndAndDurationFromTheLaunch) {
  models::Run run = run_in("running"_status);
  run.details.process_started_at = 1000;
  ASSERT_TRUE(run.transition("success"_status));
  EXPECT_EQ(run.status, "success"_status);
  EXPECT_EQ(run.details.revision, 8u);
  EXPECT_EQ(run.details.transitions.back(), (Transition{"success"_status, 4500}));
  EXPECT_EQ(run.details.transitions.size(), 2u);
  EXPECT_EQ(run.ended_at, 4500u);
  EXPECT_EQ(run.details.duration_ms, 3500u);
}

// Without a launch time the start falls back to started_at: 4500 - 100 = 4400.
TEST_F(RunStateTest, DurationCountsFromCreationWithoutALaunch) {
  models::Run run = run_in("awaiting_confirmation"_status);
  ASSERT_TRUE(run.transition("failed"_status));
  EXPECT_EQ(run.details.duration_ms, 4400u);
}

// Launch at 9000 and clock at 4500 give 0 rather than an unsigned wrap.
TEST_F(RunStateTest, ClockBehindTheStartGivesZeroDuration) {
  models::Run run = run_in("running"_status);
  run.details.process_started_at = 9000;
  ASSERT_TRUE(run.transition("failed"_status));
  EXPECT_EQ(run.details.duration_ms, 0u);

  // With the clock at 0 and started_at at 100, the duration is again clamped to 0.
  clock_ = 0;  // a clock before the epoch reads 0
  models::Run early = run_in("running"_status);
  ASSERT_TRUE(early.transition("interrupted"_status));
  EXPECT_EQ(early.details.duration_ms, 0u);
}

TEST_F(RunStateTest, ReadsTheClockAfreshForEachStamp) {
  // Log entry, end time and duration are three reads of the clock.
  set_clock_for_testing([this] { return clock_++; });
  models::Run run = run_in("running"_status);
  run.details.process_started_at = 4000;
  ASSERT_TRUE(run.transition("timed_out"_status));
  EXPECT_EQ(run.details.transitions.back().at, 4500u);
  EXPECT_EQ(run.ended_at, 4501u);
  EXPECT_EQ(run.details.duration_ms, 502u);
}

// A move into an active status bumps the revision and logs the move, but sets no end time or
// duration.
TEST_F(RunStateTest, ActiveMoveLeavesEndAndDurationUntouched) {
  models::Run run = run_in("preflighting"_status);
  ASSERT_TRUE(run.transition("awaiting_confirmation"_status));
  EXPECT_EQ(run.details.revision, 8u);
  EXPECT_EQ(run.details.transitions.back(), (Transition{"awaiting_confirmation"_status, 4500}));
  EXPECT_FALSE(run.ended_at.has_value());
  EXPECT_FALSE(run.details.duration_ms.has_value());
}

// Hyphens sit at indexes 8, 13, 18 and 23. Index 14 holds the version digit 4, and index 19 the
// variant digit, one of 8, 9, a or b.
TEST(Identifier, IsARandomLowerCaseVersion4Uuid) {
  const std::string first = id();
  ASSERT_EQ(first.size(), 36u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(first[i], '-') << i;
    } else {
      EXPECT_TRUE((first[i] >= '0' && first[i] <= '9') || (first[i] >= 'a' && first[i] <= 'f'))
          << first;
    }
  }
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos) << first;
  // A second call must give a different value.
  EXPECT_NE(id(), first);
}

// A plain TEST with no fixture, so now() reads the real clock and must fall between two
// millisecond reads taken around it.
TEST(Clock, ReadsTheWallClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::uint64_t read = now();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(read, static_cast<std::uint64_t>(before));
  EXPECT_LE(read, static_cast<std::uint64_t>(after));
}

}  // namespace
}  // namespace torvane::models
