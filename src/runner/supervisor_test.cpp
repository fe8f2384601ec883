#include "runner/supervisor.hpp"

#include <fcntl.h>
#include <signal.h>

#include <charconv>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "runner/runner_test_support.hpp"
#include "support/out_of_memory.hpp"

using namespace torvane::models::literals;

namespace torvane::runner {
namespace {

using testing::alive;
using testing::RunnerFixture;
using testing::zombie_children;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pid_t first_number(std::string_view text) {
  while (!text.empty() && (text.front() < '0' || text.front() > '9')) text.remove_prefix(1);
  pid_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

using Supervision = RunnerFixture;

// The output of the first push that had any: a metrics sample may be pushed
// before the first output arrives.
std::string first_output(const std::vector<models::Run>& pushes) {
  for (const models::Run& run : pushes) {
    if (!run.output.empty()) return run.output;
  }
  return "";
}

TEST_F(Supervision, ExitZeroSucceedsWithTheLiveFieldsCleared) {
  const std::string id = launch("echo hello; echo oops >&2");
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->status, "success"_status);
  EXPECT_EQ(final_run->exit_code, 0);
  EXPECT_EQ(final_run->details.signal, std::nullopt);
  EXPECT_EQ(final_run->details.failure, std::nullopt);
  EXPECT_EQ(final_run->pid, std::nullopt);
  EXPECT_TRUE(final_run->ports.empty());
  EXPECT_EQ(final_run->cpu, 0);
  EXPECT_EQ(final_run->memory, 0u);
  EXPECT_NE(final_run->output.find("hello\n"), std::string::npos);
  EXPECT_NE(final_run->output.find("[stderr] oops\n"), std::string::npos);
  bool saw_stderr_event = false;
  for (const auto& event : final_run->details.output_events) {
    if (event.text == "[stderr] oops\n") saw_stderr_event = event.stream == "stderr";
  }
  EXPECT_TRUE(saw_stderr_event);

  // The stored run is the last pushed one; the live entry is gone.
  EXPECT_EQ(stored(id), final_run);
  EXPECT_FALSE(live(id));
  // The first output pushed the run while it was still running.
  const auto pushes = updates_->of(id);
  ASSERT_FALSE(pushes.empty());
  EXPECT_EQ(pushes.front().status, "running"_status);
  EXPECT_EQ(pushes.back(), *final_run);
  EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
}

// A program that writes standard error in pieces (Python unbuffered) gets
// the marker once, at the start of each line; every event read from that
// pipe is "stderr", wherever it starts.
TEST_F(Supervision, StandardErrorWrittenInPiecesIsMarkedAtLineStartsOnly) {
  const std::string id = launch(
      "printf 'OSError' >&2; sleep 0.2; printf ': [Errno 98] Address' >&2; sleep 0.2; "
      "printf ' already in use\\nPermission' >&2; sleep 0.2; printf ' denied\\n' >&2; exit 1");
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->output,
            "[stderr] OSError: [Errno 98] Address already in use\n[stderr] Permission denied\n");
  ASSERT_GE(final_run->details.output_events.size(), 2u);
  for (const auto& event : final_run->details.output_events) EXPECT_EQ(event.stream, "stderr") << event.text;
  ASSERT_TRUE(final_run->details.failure);
  EXPECT_EQ(final_run->details.failure->category, "permission_denied");
}

TEST_F(Supervision, NonZeroExitAndCrashesFail) {
  const std::string exit_two = launch("exit 2");
  const std::string crash = launch("ulimit -c 0; kill -SEGV $$");
  const auto exited = updates_->wait_final(exit_two);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->status, "failed"_status);
  EXPECT_EQ(exited->exit_code, 2);
  EXPECT_EQ(exited->details.signal, std::nullopt);
  ASSERT_TRUE(exited->details.failure);
  EXPECT_EQ(exited->details.failure->category, "unknown");

  const auto crashed = updates_->wait_final(crash);
  ASSERT_TRUE(crashed);
  EXPECT_EQ(crashed->status, "failed"_status);
  EXPECT_EQ(crashed->exit_code, std::nullopt);
  EXPECT_EQ(crashed->details.signal, SIGSEGV);
  EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Supervision, OutputIsRedactedOnTheWayIn) {
  const std::string id = launch("printf 'token=s3cr3t-value\\n'; printf 's3cr3t' >&2", {},
                                order_secrets({"s3cr3t-value", "s3cr3t"}));
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->output.find("s3cr3t"), std::string::npos) << final_run->output;
  EXPECT_NE(final_run->output.find("token=[REDACTED]\n"), std::string::npos);
  EXPECT_NE(final_run->output.find("[stderr] [REDACTED]"), std::string::npos);
}

TEST_F(Supervision, StopCancelsAndTheGroupIsGone) {
  const std::string id = launch("sleep 30 & echo $!; wait");
  wait_for_output(id);
  const pid_t grandchild = first_number(first_output(updates_->of(id)));
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(alive(grandchild));
  const auto start = Clock::now();
  EXPECT_TRUE(runner_->stop(id));
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  // SIGTERM ended it: Stop did not wait out the 2-s grace for a SIGKILL.
  // The bound only catches a hang.
  EXPECT_LT(Clock::now() - start, 60s);
  EXPECT_EQ(final_run->status, "cancelled"_status);
  EXPECT_EQ(final_run->details.signal, SIGTERM);
  ASSERT_TRUE(final_run->details.failure);
  EXPECT_EQ(final_run->details.failure->category, "user_cancellation");
  EXPECT_FALSE(alive(grandchild));
  EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Supervision, AChildThatHandlesTermAndExitsZeroIsStillCancelled) {
  const std::string id = launch("trap 'exit 0' TERM; echo ready; while :; do sleep 0.05; done");
  wait_for_output(id);
  EXPECT_TRUE(runner_->stop(id));
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->status, "cancelled"_status);
  EXPECT_EQ(final_run->exit_code, 0);
}

TEST_F(Supervision, AChildIgnoringTermIsKilledAfterTheGraceAndLaterStopsWaitForTheSlot) {
  const std::string id = launch("trap '' TERM; echo ready; while :; do sleep 0.05; done");
  wait_for_output(id);
  const auto start = Clock::now();
  EXPECT_TRUE(runner_->stop(id));
  // The supervisor takes the first request at once; the second fills the
  // slot again, and the third waits for it until the supervisor has ended.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(runner_->stop(id));
  auto third = std::async(std::launch::async, [&] { return runner_->stop(id); });
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout);
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1900ms);  // the grace, given in full
  EXPECT_LT(took, 60s);
  EXPECT_EQ(final_run->status, "cancelled"_status);
  EXPECT_EQ(final_run->details.signal, SIGKILL);
  EXPECT_EQ(third.get(), fail("channel closed"));
  EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
}

TEST_F(Supervision, TheTimeOutEndsTheRunTimedOut) {
  models::Preset preset;
  preset.policy.timeout_seconds = 1;
  const auto start = Clock::now();
  const std::string id = launch("sleep 30", preset);
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 60s);  // only catches a hang
  EXPECT_EQ(final_run->status, "timed_out"_status);
  // SIGTERM, not the SIGKILL that would follow 2 s later.
  EXPECT_EQ(final_run->details.signal, SIGTERM);
  ASSERT_TRUE(final_run->details.failure);
  EXPECT_EQ(final_run->details.failure->category, "timeout");
}

// A grandchild that cleared its environment, left the session and lost its
// parent still belongs to the run's tree: it ends with the command, its
// hold on the output pipe with it, and the run is a success.
TEST_F(Supervision, AnEscapedGrandchildHoldingThePipeEndsWithTheRun) {
  const std::string id = launch("(env -i setsid sh -c 'echo $$; exec sleep 30' &); sleep 0.5");
  wait_for_output(id);
  const pid_t escaped = first_number(first_output(updates_->of(id)));
  ASSERT_GT(escaped, 0);
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_FALSE(alive(escaped));
  if (escaped > 0) ::kill(escaped, SIGKILL);
  EXPECT_EQ(final_run->status, "success"_status)
      << (final_run->details.failure ? final_run->details.failure->evidence : "");
}

// The output pipe held by a process outside the run's tree (here this
// test, through the leader's descriptor): the drain passes its 5 s, and the
// run is interrupted with the tree confirmed gone.
TEST_F(Supervision, APipeHeldOutsideTheTreeInterruptsTheRun) {
  const auto start = Clock::now();
  const std::string id = launch("echo $$; until [ -e opened ]; do sleep 0.01; done");
  wait_for_output(id);
  const pid_t leader = first_number(first_output(updates_->of(id)));
  ASSERT_GT(leader, 0);
  const support::UniqueFd held(::open(("/proc/" + std::to_string(leader) + "/fd/1").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  support::testing::write_file(directory_ / "opened", "");
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_GE(Clock::now() - start, 5000ms);
  EXPECT_EQ(final_run->status, "interrupted"_status);
  EXPECT_EQ(final_run->exit_code, 0);
  ASSERT_TRUE(final_run->details.failure);
  EXPECT_EQ(final_run->details.failure->category, "unexpected_termination");
  EXPECT_EQ(final_run->details.failure->evidence,
            "Wait error: None; output drain completed: false; process tree stopped: true");
}

// A final state the store refuses (a full disk) stays true: pushed, shown
// and loaded with its status and its whole output, no longer stoppable, and
// written as soon as a save succeeds again.
TEST_F(Supervision, AFinalStateTheStoreRefusesStaysTrueAndIsWrittenLater) {
  refuse_saves_except("running");
  const std::string id = launch("echo begin; head -c 300000 /dev/zero | tr '\\0' x; echo; echo done-marker");
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->status, "success"_status);
  EXPECT_FALSE(final_run->details.failure);
  const auto listed = shown(id);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, "success"_status);
  EXPECT_TRUE(listed->output.starts_with("begin\n"));
  EXPECT_TRUE(listed->output.ends_with("done-marker\n"));
  EXPECT_GT(listed->output.size(), 300000u);
  auto loaded = runner_->load(id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->run, *listed);
  auto output = runner_->live_output(id);
  ASSERT_TRUE(output && *output);
  EXPECT_EQ(**output, listed->output);
  EXPECT_FALSE(live(id));
  EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
  EXPECT_EQ(stored(id)->status, "running"_status);  // the last checkpoint

  allow_saves();
  ASSERT_TRUE(runner_->record(make_run("queued"_status)));
  EXPECT_EQ(stored(id), *listed);
  EXPECT_EQ(shown(id), *listed);
}

// A supervisor that throws, here from the first output's push (made under
// the live-run lock), ends its run "interrupted" with what went wrong; the
// lock stays usable and the next run is supervised as usual.
TEST_F(Supervision, ASupervisorThatThrowsEndsItsRunAndLeavesTheLockUsable) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string evidence;
  };
  const Case cases[] = {
      {"an error", [] { throw std::runtime_error("the push broke"); }, "the push broke"},
      {"out of memory", [] { throw std::bad_alloc(); }, std::string(support::kOutOfMemory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto thrown = std::make_shared<std::atomic<bool>>(false);
    runner_ = Runner::create(storage_, [updates = updates_, thrown, fault = c.fault](const models::Run& run) {
      if (!run.output.empty() && run.status == "running"_status && !thrown->exchange(true)) fault();
      updates->add(run);
    });
    const std::string id = launch("echo started; sleep 30");
    const auto final_run = updates_->wait_final(id);
    ASSERT_TRUE(final_run);
    EXPECT_EQ(final_run->status, "interrupted"_status);
    ASSERT_TRUE(final_run->details.failure);
    EXPECT_EQ(final_run->details.failure->evidence, c.evidence);
    EXPECT_FALSE(final_run->pid);
    EXPECT_EQ(stored(id), *final_run);
    EXPECT_FALSE(active_table().poisoned());
    EXPECT_TRUE(runner_->snapshot());
    EXPECT_FALSE(live(id));

    const std::string next = launch("echo again");
    const auto next_run = updates_->wait_final(next);
    ASSERT_TRUE(next_run);
    EXPECT_EQ(next_run->status, "success"_status);
  }
}

TEST_F(Supervision, MetricsSamplesAndCheckpointsArriveWhileRunning) {
  const std::string id = launch("echo started; sleep 30");
  const auto sampled = updates_->wait_for(
      id, [](const models::Run& run) { return run.status == "running"_status && run.memory > 0; }, 5s);
  ASSERT_TRUE(sampled) << "no metrics sample was pushed";
  const auto checkpoint = stored(id);
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->status, "running"_status);
  EXPECT_TRUE(runner_->stop(id));
  ASSERT_TRUE(updates_->wait_final(id));
}

// A checkpoint stores the log when it changed; a quiet run's samples alone
// change only its live figures and are not written again every 2 s.
TEST_F(Supervision, CheckpointsStoreANewLogButNotAQuietRunsFigures) {
  const std::string id = launch("echo a; sleep 2; echo b; sleep 30");
  ASSERT_TRUE(updates_->wait_for(id, [](const models::Run& run) {
    return run.output.find('b') != std::string::npos;
  }));
  std::optional<models::Run> kept;
  for (int i = 0; i < 100; ++i) {
    kept = stored(id);
    if (kept && kept->output == "a\nb\n") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->output, "a\nb\n");
  const std::uint64_t revision = kept->details.revision;
  ASSERT_TRUE(updates_->wait_for(id, [&](const models::Run& run) {
    return run.details.revision >= revision + 2;
  }, 10s)) << "no further samples";
  EXPECT_EQ(stored(id)->details.revision, revision);
  EXPECT_TRUE(runner_->stop(id));
  ASSERT_TRUE(updates_->wait_final(id));
}

TEST_F(Supervision, TicksPushOnlyWhenTheLogChanged) {
  const std::string id = launch("echo hi; sleep 30");
  wait_for_output(id);
  std::this_thread::sleep_for(1000ms);
  // The first output, one tick that saw it, one metrics sample: nothing
  // from the ticks that found the same log again.
  const auto pushes = updates_->of(id);
  EXPECT_GE(pushes.size(), 2u);
  EXPECT_LE(pushes.size(), 3u);
  EXPECT_TRUE(runner_->stop(id));
  ASSERT_TRUE(updates_->wait_final(id));
}

TEST_F(Supervision, ShutdownKillsLiveGroupsAndRecordsNothing) {
  const std::string id = launch("sleep 30 & echo $!; wait");
  wait_for_output(id);
  const pid_t grandchild = first_number(first_output(updates_->of(id)));
  ASSERT_GT(grandchild, 0);
  runner_->shutdown();
  for (int i = 0; i < 100 && alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(grandchild));
  runner_.reset();  // joins the supervisors
  EXPECT_FALSE(updates_->wait_final(id, 0ms));
  const auto kept = stored(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, "running"_status);
  EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Supervision, APortConflictAddsAHintBeforeTheFinalStatus) {
  const std::string id = launch("echo 'Error: listen EADDRINUSE: address already in use :::39917'; exit 1");
  const auto final_run = updates_->wait_final(id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->status, "failed"_status);
  const std::string hint = "\n[Torvane] Port 39917 is already in use. Current listener:\n";
  const auto at = final_run->output.find(hint);
  ASSERT_NE(at, std::string::npos) << final_run->output;
  EXPECT_TRUE(final_run->output.ends_with("\n"));
  EXPECT_EQ(final_run->details.output_events.back().text.substr(0, hint.size()), hint);
}

TEST_F(Supervision, OutputForARunThatIsNotLiveChangesNothing) {
  const std::string id = launch("exit 0");
  ASSERT_TRUE(updates_->wait_final(id));
  const auto before = updates_->of(id).size();
  runner_->append(id, "late", OutputStream::kStdout);
  EXPECT_EQ(updates_->of(id).size(), before);
  EXPECT_TRUE(zombie_children().empty());
}

}  // namespace
}  // namespace torvane::runner
