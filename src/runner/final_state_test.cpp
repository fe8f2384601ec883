/*
 * Tests settle and interrupt. A table of endings is checked against the status, exit code, signal,
 * Failure category and cleared live fields each one yields. Further tests cover the interruption
 * evidence text, expected artifacts checked in a temporary directory with secret redaction, and
 * interrupt leaving a finished run untouched.
 */
#include "runner/final_state.hpp"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::runner {
namespace {

// A run in progress with every live field set, so each test can see them cleared.
models::Run running_run() {
  models::Run run;
  run.id = "run-1";
  run.status = "running"_status;
  run.started_at = 1000;
  run.pid = 4242;
  run.ports = {3000};
  run.cpu = 12.5;
  run.memory = 4096;
  return run;
}

// exited carries only a code, and killed carries only a signal.
support::ExitStatus exited(int code) { return {code, std::nullopt}; }
support::ExitStatus killed(int signal) { return {std::nullopt, signal}; }

TEST(Settle, TheStatusTable) {
  struct Case {
    const char* name;
    Ending ending;
    models::RunStatus status;
    std::optional<int> exit_code;
    std::optional<int> signal;
    const char* category;  // "" for none
  };
  // Each Ending lists wait, drain_completed, tree_stopped, timed_out and stop_requested, in that
  // order. In some cases one flag overrides another. A wait error with a stop request still ends
  // interrupted, with no exit code or signal. A timeout with SIGTERM ends timed_out rather than
  // failed. An unstopped tree keeps its SIGTERM but ends interrupted.
  const Case cases[] = {
      {"exit 0", {exited(0), true, true, false, false}, "success"_status, 0, {}, ""},
      {"exit 2", {exited(2), true, true, false, false}, "failed"_status, 2, {}, "unknown"},
      {"a crash", {killed(SIGSEGV), true, true, false, false}, "failed"_status, {}, SIGSEGV, "unknown"},
      {"stopped by TERM", {killed(SIGTERM), true, true, false, true}, "cancelled"_status, {}, SIGTERM,
       "user_cancellation"},
      {"stopped but exit 0", {exited(0), true, true, false, true}, "cancelled"_status, 0, {},
       "user_cancellation"},
      {"timed out", {killed(SIGTERM), true, true, true, false}, "timed_out"_status, {}, SIGTERM,
       "timeout"},
      {"a wait error", {fail(kTerminationUnconfirmed), true, true, false, true},
       "interrupted"_status, {}, {}, "unexpected_termination"},
      {"the drain not completed", {exited(0), false, true, false, false}, "interrupted"_status, 0, {},
       "unexpected_termination"},
      {"the tree not stopped", {killed(SIGTERM), true, false, false, true}, "interrupted"_status, {},
       SIGTERM, "unexpected_termination"},
  };
  for (const Case& c : cases) {
    models::Run run = running_run();
    // Every case uses the root as cwd, a default Preset and no secrets, so only the Ending varies.
    settle(run, c.ending, "/", models::Preset{}, {});
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(run.details.signal, c.signal) << c.name;
    // A run without a Failure is compared as the empty category.
    EXPECT_EQ(run.details.failure ? run.details.failure->category : "", c.category) << c.name;
    // The transition is expected to stamp ended_at for every final status, interrupted included.
    EXPECT_TRUE(run.ended_at.has_value()) << c.name;
    EXPECT_EQ(run.pid, std::nullopt) << c.name;
    EXPECT_TRUE(run.ports.empty()) << c.name;
    EXPECT_EQ(run.cpu, 0) << c.name;
    EXPECT_EQ(run.memory, 0u) << c.name;
  }
}

TEST(Settle, InterruptionEvidenceNamesTheWaitErrorAndBothFlags) {
  // The wait fails, the drain completed, the tree did not stop and a stop was requested; the
  // evidence names the wait error and both flags, but not the stop request.
  Ending ending{fail(kTerminationUnconfirmed), true, false, false, true};
  models::Run run = running_run();
  settle(run, ending, "/", models::Preset{}, {});
  ASSERT_TRUE(run.details.failure);
  EXPECT_EQ(run.details.failure->summary, "Execution ended without a confirmed complete result.");
  EXPECT_EQ(run.details.failure->evidence,
            "Wait error: Some(timed out: Could not confirm process termination); output drain "
            "completed: true; process tree stopped: false");
  EXPECT_EQ(run.details.failure->next_step, "Inspect remaining processes before retrying.");
  // Called directly: a successful wait reads None.
  EXPECT_EQ(interruption_evidence({exited(0), false, true, false, false}),
            "Wait error: None; output drain completed: false; process tree stopped: true");
}

class SettleArtifacts : public ::testing::Test {
 protected:
  support::testing::TemporaryDirectory folder_{"torvane-settle"};
  // Bound after folder_, which is declared first and so is already built when root() is read.
  const std::filesystem::path& directory_ = folder_.root();
};

TEST_F(SettleArtifacts, AMissingArtifactFailsAnExitZero) {
  models::Preset preset;
  // No file is created, so the only expected artifact is missing.
  preset.policy.expected_artifacts = {"dist/app.js"};
  models::Run run = running_run();
  settle(run, {exited(0), true, true, false, false}, directory_.string(), preset, {});
  EXPECT_EQ(run.status, "failed"_status);
  ASSERT_TRUE(run.details.failure);
  EXPECT_EQ(run.details.failure->category, "artifact");
  // The artifact failure uses the same redacted text for its summary and its evidence.
  EXPECT_EQ(run.details.failure->summary, run.details.failure->evidence);
  EXPECT_EQ(run.details.failure->next_step, "Check the build's output paths before retrying.");
}

TEST_F(SettleArtifacts, PresentArtifactsAreAppendedAfterTheBackups) {
  std::filesystem::create_directories(directory_ / "dist");
  // Five bytes are written, so the appended artifact's size is 5.
  std::ofstream(directory_ / "dist" / "app.js") << "12345";
  models::Preset preset;
  preset.policy.expected_artifacts = {"dist/app.js"};
  models::Run run = running_run();
  // An artifact already on the run stays first; verified ones are appended after it.
  run.details.artifacts = {{"backup", 1}};
  settle(run, {exited(0), true, true, false, false}, directory_.string(), preset, {});
  EXPECT_EQ(run.status, "success"_status);
  ASSERT_EQ(run.details.artifacts.size(), 2u);
  EXPECT_EQ(run.details.artifacts[0].path, "backup");
  EXPECT_EQ(run.details.artifacts[1].size, 5u);
}

// A file name may hold a launch secret: neither a verified artifact's path
// nor a missing one's texts keep it.
TEST_F(SettleArtifacts, ASecretInAnArtifactsNameIsRedacted) {
  std::ofstream(directory_ / "s3cr3t-token.cfg") << "x";
  models::Preset present;
  present.policy.expected_artifacts = {"s3cr3t-token.cfg"};
  models::Run run = running_run();
  // The secret is only part of the file name, so the redacted path keeps the directory and the
  // .cfg extension.
  settle(run, {exited(0), true, true, false, false}, directory_.string(), present, {"s3cr3t-token"});
  EXPECT_EQ(run.status, "success"_status);
  ASSERT_EQ(run.details.artifacts.size(), 1u);
  EXPECT_EQ(run.details.artifacts[0].path, (directory_ / "[REDACTED].cfg").string());

  models::Preset missing;
  missing.policy.expected_artifacts = {"out/s3cr3t-token.bin"};
  models::Run failed = running_run();
  // The missing artifact's redacted relative path appears in the summary, and the evidence matches
  // it.
  settle(failed, {exited(0), true, true, false, false}, directory_.string(), missing, {"s3cr3t-token"});
  EXPECT_EQ(failed.status, "failed"_status);
  ASSERT_TRUE(failed.details.failure);
  EXPECT_EQ(failed.details.failure->summary.find("s3cr3t"), std::string::npos) << failed.details.failure->summary;
  EXPECT_NE(failed.details.failure->summary.find("out/[REDACTED].bin"), std::string::npos)
      << failed.details.failure->summary;
  EXPECT_EQ(failed.details.failure->evidence, failed.details.failure->summary);
}

// An error ends an active run "interrupted" with the error as evidence; a
// run already final keeps its state, so a success stays a success.
TEST(Interrupt, EndsAnActiveRunAndLeavesAFinalOneAlone) {
  models::Run live = running_run();
  live.pid = 42;
  live.ports = {3000};
  // The run is active, so the error string becomes the evidence of the classifier's Failure.
  interrupt(live, "disk I/O error");
  EXPECT_EQ(live.status, "interrupted"_status);
  EXPECT_EQ(live.details.transitions.back().state, "interrupted"_status);
  ASSERT_TRUE(live.details.failure);
  EXPECT_EQ(live.details.failure->category, "unexpected_termination");
  EXPECT_EQ(live.details.failure->evidence, "disk I/O error");
  EXPECT_FALSE(live.pid);
  EXPECT_TRUE(live.ports.empty());

  models::Run ended = running_run();
  // Settled to success first, then copied whole, so equality shows interrupt changed no field.
  settle(ended, {exited(0), true, true, false, false}, "/", models::Preset{}, {});
  const models::Run before = ended;
  interrupt(ended, "disk I/O error");
  EXPECT_EQ(ended, before);
}

}  // namespace
}  // namespace torvane::runner
