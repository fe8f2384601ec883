// Runs through the headless bridge: a whole run prepared, confirmed,
// followed through its pushed updates, exported live and finished, stopped;
// and the end of input, which kills live process groups like the app's exit.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/thread_pool.hpp"
#include "tests/e2e/bridge_session.hpp"

using namespace torvane::models::literals;

namespace torvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "s3cr3tvalue";

class BridgeRuns : public BridgeTest {
 protected:
  // Prepares and confirms "serve"; answers the running run.
  static models::Run launch(BridgeSession& bridge) {
    Reply prepared = bridge.call("prepare_execution", R"({"projectId":"p1","presetId":"serve"})");
    EXPECT_TRUE(prepared.ok) << prepared.error;
    models::Run review = as_run(prepared.value);
    EXPECT_EQ(review.status, "awaiting_confirmation"_status)
        << (review.details.failure ? review.details.failure->evidence : "");
    Reply confirmed =
        bridge.call("run_command", R"({"executionId":")" + review.id +
                                       R"(","confirmation":"run","warnings":true})");
    EXPECT_TRUE(confirmed.ok) << confirmed.error;
    models::Run run = as_run(confirmed.value);
    EXPECT_EQ(run.id, review.id);
    EXPECT_EQ(run.status, "running"_status) << (run.details.failure ? run.details.failure->evidence : "");
    return run;
  }

  static std::optional<models::Run> await_run(BridgeSession& bridge, const std::string& id,
                                              const std::function<bool(const models::Run&)>& accept) {
    auto event = bridge.await_event([&](const json::Value& payload) {
      const json::Value* run_id = payload.find("id");
      return run_id && run_id->text() == id && accept(as_run(payload));
    });
    if (!event) return std::nullopt;
    return as_run(*event);
  }
};

TEST_F(BridgeRuns, AWholeRunIsPreparedConfirmedFollowedExportedAndStopped) {
  const auto exported = root_ / "exports" / "run.log";
  // A colour sequence and a secret from the bridge's environment in the output.
  const models::Project project = served_project(
      R"(printf '\033[31mred\033[0m token=%s\n' "$MY_API_TOKEN"; echo serving; exec sleep 30)");
  BridgeSession bridge(data(), exported.string(),
                       environment(true, {{"MY_API_TOKEN", kSecret}}));
  ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);

  const models::Run run = launch(bridge);
  ASSERT_FALSE(run.id.empty());
  const auto serving = await_run(bridge, run.id, [](const models::Run& pushed) {
    return pushed.output.find("serving") != std::string::npos;
  });
  ASSERT_TRUE(serving) << "the output never arrived";
  EXPECT_EQ(serving->status, "running"_status);

  EXPECT_EQ(bridge.call("remove_project", R"({"projectId":"p1"})").error,
            "Stop this project's commands before removing it.");

  // The live run's log, over a longer file that was there before.
  const std::string expected_log = "red token=[REDACTED]\nserving\n";
  const std::string export_args = R"({"runId":")" + run.id + "\"}";
  write_file(exported, std::string(8192, 'x'));
  Reply live = bridge.call("export_execution", export_args);
  ASSERT_TRUE(live.ok) << live.error;
  EXPECT_EQ(live.value.text(), exported.string());
  EXPECT_EQ(read_file(exported), expected_log);

  Reply listed = bridge.call("snapshot");
  ASSERT_TRUE(listed.ok) << listed.error;
  const auto runs = as_snapshot(listed.value).runs;
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().id, run.id);
  EXPECT_EQ(runs.front().status, "running"_status);

  Reply stopped = bridge.call("stop_command", R"({"runId":")" + run.id + "\"}");
  ASSERT_TRUE(stopped.ok) << stopped.error;
  EXPECT_EQ(json::to_text(stopped.value), "null");
  const auto cancelled =
      await_run(bridge, run.id, [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, "cancelled"_status);
  EXPECT_EQ(bridge.call("stop_command", R"({"runId":")" + run.id + "\"}").error,
            "Process is no longer running");

  Reply removed = bridge.call("remove_project", R"({"projectId":"p1"})");
  ASSERT_TRUE(removed.ok) << removed.error;
  const auto after = as_snapshot(bridge.call("snapshot").value);
  EXPECT_TRUE(after.projects.empty());
  ASSERT_FALSE(after.runs.empty());
  EXPECT_EQ(after.runs.front().id, run.id) << "the history keeps the run";
  EXPECT_EQ(after.runs.front().status, "cancelled"_status);

  // The finished run's stored log exports the same way.
  write_file(exported, std::string(8192, 'y'));
  Reply finished = bridge.call("export_execution", export_args);
  ASSERT_TRUE(finished.ok) << finished.error;
  EXPECT_EQ(read_file(exported), expected_log);
  EXPECT_EQ(bridge.call("export_execution", R"({"runId":"never-a-run"})").error,
            "Execution log is no longer available (retention may have removed it)");

  // Every pushed state of the run, in order. The revision never falls and
  // rises with every change; the output tick may push again what the first
  // output chunk pushed, at the same revision.
  std::vector<models::Status> statuses;
  std::optional<models::Run> previous;
  for (const json::Value& payload : bridge.events()) {
    EXPECT_EQ(json::to_text(payload).find(kSecret), std::string::npos)
        << "a pushed run shows the secret";
    const models::Run pushed = as_run(payload);
    if (pushed.id != run.id) continue;
    if (previous) {
      EXPECT_GE(pushed.details.revision, previous->details.revision) << pushed.status;
      if (pushed.details.revision == previous->details.revision) {
        EXPECT_EQ(pushed.status, previous->status);
        EXPECT_EQ(pushed.output, previous->output);
      }
    }
    previous = pushed;
    if (statuses.empty() || statuses.back() != pushed.status) statuses.push_back(pushed.status);
  }
  EXPECT_EQ(statuses, (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status,
                                                "starting"_status, "running"_status, "cancelled"_status}));
  EXPECT_TRUE(bridge.stray_lines().empty());
  auto status = bridge.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// A FIFO that nobody reads, chosen in the save dialog, is refused at once
// instead of holding the export (and the bridge's end) for ever.
TEST_F(BridgeRuns, ExportToAFifoIsRefusedWithoutBlocking) {
  const auto fifo = root_ / "exports.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  BridgeSession bridge(data(), fifo.string(), environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(served_project("echo hi"))).ok);
  Reply prepared = bridge.call("prepare_execution", R"({"projectId":"p1","presetId":"serve"})");
  ASSERT_TRUE(prepared.ok) << prepared.error;
  const std::string id = as_run(prepared.value).id;

  Reply exported = bridge.await(bridge.send("export_execution", R"({"runId":")" + id + "\"}"), 10s);
  EXPECT_FALSE(exported.ok);
  EXPECT_EQ(exported.error,
            "Cannot export the log to " + fifo.string() + ": it is not a regular file");
  auto status = bridge.finish(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// Far more slow commands at once than the pool has threads: every one is
// answered, and the bridge never holds more threads than the pool's bound.
TEST_F(BridgeRuns, AStormOfSlowCommandsQueuesBeyondThePoolAndIsAllAnswered) {
  write_program(programs() / "lsof", "sleep 0.2\necho listener");
  BridgeSession bridge(data(), std::nullopt, environment());
  constexpr int kStorm = 300;
  std::vector<int> ids;
  for (int i = 0; i < kStorm; ++i) ids.push_back(bridge.send("port_owner", R"({"port":3000})"));

  const std::string status_file = "/proc/" + std::to_string(bridge.pid()) + "/status";
  int most_threads = 0;
  std::atomic<bool> answered{false};
  std::thread sampler([&] {
    while (!answered) {
      const std::string status = read_file(status_file);
      if (auto at = status.find("Threads:"); at != std::string::npos) {
        most_threads = std::max(most_threads, std::atoi(status.c_str() + at + 8));
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  int ok = 0;
  for (int id : ids) ok += bridge.await(id, 60s).ok ? 1 : 0;
  answered = true;
  sampler.join();
  EXPECT_EQ(ok, kStorm);
  // The pool's bound, the main thread, and a few of the engine's own.
  EXPECT_LE(most_threads, static_cast<int>(support::kCommandThreads) + 8);
  auto status = bridge.finish();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// What is stored of a run is redacted by what counts as a secret: flags
// under secret words are none, a name's KEY word and a URL's password are,
// and a key is redacted line by line however it is printed again.
TEST_F(BridgeRuns, TheStoredOutputAndCommandRedactSecretsAndNotFlags) {
  const std::string key =
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQAAACDx9\n"
      "-----END OPENSSH PRIVATE KEY-----";
  const models::Project project = served_project(
      "echo 'version 1.2.1 ok: true, 100 files'; echo \"db $DATABASE_URL\"; "
      "echo key super-secret-key-x2; printf '%s\\n' \"$SSH_PRIVATE_KEY\" | sed 's/^/  /;s/$/\\r/'");
  const auto secrets = environment(true, {{"FEATURE_TOKEN_CHECK", "1"},
                                          {"USE_PASSWORD_AUTH", "true"},
                                          {"N8N_ENCRYPTION_KEY", "super-secret-key-x2"},
                                          {"DATABASE_URL", "postgres://root:pw-x4@localhost/n8n"},
                                          {"SSH_PRIVATE_KEY", key}});
  std::string run_id;
  {
    BridgeSession bridge(data(), std::nullopt, secrets);
    ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
    const models::Run run = launch(bridge);
    run_id = run.id;
    const auto ended = await_run(bridge, run.id, [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, "success"_status);
    auto status = bridge.finish();
    ASSERT_TRUE(status);
  }
  // Read back by a new start: what the store holds.
  BridgeSession bridge(data(), std::nullopt, secrets);
  Reply loaded = bridge.call("load_execution", R"({"runId":")" + run_id + "\"}");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  const models::Run stored = as_run(loaded.value);
  EXPECT_EQ(stored.command,
            "echo 'version 1.2.1 ok: true, 100 files'; echo \"db $DATABASE_URL\"; "
            "echo key [REDACTED]; printf '%s\\n' \"$SSH_PRIVATE_KEY\" | sed 's/^/  /;s/$/\\r/'");
  EXPECT_EQ(stored.output,
            "version 1.2.1 ok: true, 100 files\n"
            "db postgres://root:[REDACTED]@localhost/n8n\n"
            "key [REDACTED]\n"
            "  [REDACTED]\r\n  [REDACTED]\r\n  [REDACTED]\r\n  [REDACTED]\r\n");
}

// A reader of the bridge's output that stops reading loses run updates
// but does not hold up the command, which keeps writing its output.
TEST_F(BridgeRuns, AReaderThatFallsBehindDoesNotHoldUpTheRun) {
  const auto done = root_ / "done";
  const models::Project project = served_project(
      "yes 'a line of output for a reader that has stopped reading' | head -c 67108864; "
      "echo finished; touch '" + done.string() + "'");
  BridgeSession bridge(data(), std::nullopt, environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
  Reply prepared = bridge.call("prepare_execution", R"({"projectId":"p1","presetId":"serve"})");
  ASSERT_TRUE(prepared.ok) << prepared.error;
  bridge.pause_reading();
  const int confirmed = bridge.send("run_command", R"({"executionId":")" + as_run(prepared.value).id +
                                                       R"(","confirmation":"run","warnings":true})");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(std::filesystem::exists(done)) << "the command waited for the bridge's reader";
  bridge.resume_reading();
  Reply started = bridge.await(confirmed);
  ASSERT_TRUE(started.ok) << started.error;
  const auto ended = await_run(bridge, as_run(started.value).id,
                               [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "success"_status);
  // Pushes carry only what is new; the run's whole tail comes with a load.
  Reply loaded = bridge.call("load_execution", R"({"runId":")" + ended->id + "\"}");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_TRUE(as_run(loaded.value).output.ends_with("finished\n"));
}

// At the end of input the bridge exits as the app does: every live run's
// whole process group is killed, and the run that could not finish is
// listed as interrupted by the next start.
TEST_F(BridgeRuns, EndOfInputKillsLiveGroupsAndTheNextStartListsTheRunInterrupted) {
  const auto child_pid_file = root_ / "child.pid";
  const models::Project project = served_project("/bin/sleep 30 & echo $! > '" +
                                                 child_pid_file.string() + "'; echo up; wait");
  std::string run_id;
  pid_t leader = 0;
  pid_t child = 0;
  {
    BridgeSession bridge(data(), std::nullopt, environment());
    ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
    const models::Run run = launch(bridge);
    run_id = run.id;
    ASSERT_TRUE(run.pid.has_value());
    leader = static_cast<pid_t>(*run.pid);
    ASSERT_TRUE(await_run(bridge, run.id, [](const models::Run& pushed) {
      return pushed.output.find("up") != std::string::npos;
    }));
    child = std::stoi(read_file(child_pid_file));
    ASSERT_FALSE(ended(child));

    const auto closed = std::chrono::steady_clock::now();
    auto status = bridge.finish();
    ASSERT_TRUE(status) << "the bridge did not end at the end of its input";
    EXPECT_EQ(status->code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 20s);
  }
  EXPECT_TRUE(ends_within(leader, 10s)) << "the run's shell outlived the bridge";
  EXPECT_TRUE(ends_within(child, 10s)) << "a process of the run's group outlived the bridge";

  BridgeSession again(data(), std::nullopt, environment());
  Reply listed = again.call("snapshot");
  ASSERT_TRUE(listed.ok) << listed.error;
  const auto runs = as_snapshot(listed.value).runs;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, run_id);
  EXPECT_EQ(runs[0].status, "interrupted"_status);
  EXPECT_EQ(runs[0].pid, std::nullopt);
}


// What the page gets of a run's output: snapshots list the run without it,
// every push carries only the text added since the one before, placed by
// stream offsets, and joining the pushes in order gives the stored tail. A
// load answers the run whole; a search of its output finds it.
TEST_F(BridgeRuns, PushesCarryOnlyNewOutputAndJoinToTheStoredTail) {
  const models::Project project = served_project(
      "i=0; while [ $i -lt 400 ]; do printf 'line %s of the output\\n' $i; i=$((i+1)); "
      "[ $((i % 50)) -eq 0 ] && /bin/sleep 0.15; done; echo 'Needle In The Output'");
  BridgeSession bridge(data(), std::nullopt, environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
  const models::Run run = launch(bridge);
  ASSERT_FALSE(run.id.empty());
  const auto ended =
      await_run(bridge, run.id, [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
  ASSERT_TRUE(ended);

  std::string joined;
  std::uint64_t end = 0;
  int pieces = 0;
  for (const json::Value& payload : bridge.events()) {
    if (as_run(payload).id != run.id) continue;
    const json::Value* from = payload.find("outputFrom");
    const json::Value* to = payload.find("outputTo");
    ASSERT_TRUE(from && to) << "a push without its offsets";
    const std::string piece = as_run(payload).output;
    EXPECT_EQ(std::stoull(from->text()), end) << "a push that does not follow the one before";
    EXPECT_EQ(std::stoull(to->text()), end + piece.size());
    // Only a push that carries the whole retained tail says so.
    EXPECT_EQ(payload.find("outputWhole") != nullptr, end == 0);
    joined += piece;
    end += piece.size();
    if (!piece.empty()) ++pieces;
  }
  EXPECT_GT(pieces, 1) << "the output came in one push; the test shows nothing";

  Reply loaded = bridge.call("load_execution", R"({"runId":")" + run.id + "\"}");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  const models::Run whole = as_run(loaded.value);
  EXPECT_EQ(joined, whole.output);
  EXPECT_TRUE(whole.output.ends_with("Needle In The Output\n"));
  ASSERT_TRUE(loaded.value.find("outputTo"));
  EXPECT_EQ(std::stoull(loaded.value.find("outputTo")->text()), whole.output.size());
  EXPECT_EQ(bridge.call("load_execution", R"({"runId":"never-a-run"})").error,
            "Execution log is no longer available (retention may have removed it)");

  Reply listed = bridge.call("snapshot");
  ASSERT_TRUE(listed.ok) << listed.error;
  const json::Value* runs = listed.value.find("runs");
  ASSERT_TRUE(runs && !runs->items().empty());
  const json::Value& summary = runs->items().front();
  ASSERT_TRUE(summary.find("outputOmitted"));
  EXPECT_TRUE(summary.find("outputOmitted")->as_bool());
  EXPECT_EQ(as_run(summary).output, "");
  EXPECT_TRUE(as_run(summary).details.output_events.empty());
  EXPECT_EQ(as_run(summary).status, ended->status);

  for (const auto& [query, found] : std::vector<std::pair<std::string, bool>>{
           {"needle in the", true}, {"NEEDLE", true}, {"no such words", false}}) {
    Reply searched = bridge.call("search_executions", R"({"query":")" + query + "\"}");
    ASSERT_TRUE(searched.ok) << searched.error;
    EXPECT_EQ(json::to_text(searched.value), found ? "[\"" + run.id + "\"]" : "[]") << query;
  }
}

}  // namespace
}  // namespace torvane::e2e
