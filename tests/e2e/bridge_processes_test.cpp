// A run's processes through the headless bridge: everything a run starts
// ends with it, whichever way it started children (see
// reaper/tree_test_support.hpp), whether the run is stopped, times out or
// its command ends, and also when the app itself is killed by SIGKILL; the
// live figures count those processes too.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reaper/tree_test_support.hpp"
#include "tests/e2e/bridge_session.hpp"

using namespace torvane::models::literals;

namespace torvane::e2e {
namespace {

using namespace std::chrono_literals;

// The start of a command that leaves three processes besides its shell, each
// writing its id to a file of `folder`: one in the run's group, one that
// left it by setsid (a child of the shell), one that left it by setsid in a
// subshell that then ended (a double fork: an orphan). (Files, not output:
// a push may be dropped for a slow reader, and pushes carry new output only.)
std::string escaping(const std::filesystem::path& folder) {
  // Written aside, then renamed into place whole.
  auto record = [&](const std::string& name) {
    const std::string file = "'" + (folder / name).string();
    return "echo $! > " + file + ".tmp' && /bin/mv " + file + ".tmp' " + file + "'";
  };
  return "/bin/sleep 60 & " + record("grouped") + "; setsid /bin/sleep 60 & " + record("setsid") +
         "; (setsid /bin/sleep 60 & " + record("orphan") + "); ";
}

// The children of `parent` named `name`, from /proc.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    const auto ppid = std::stoi(stat.substr(close + 4));
    if (ppid == parent && comm == name) found.push_back(std::stoi(pid));
  }
  return found;
}

const std::vector<std::string> kEscapees = {"grouped", "setsid", "orphan"};

class BridgeProcesses : public BridgeTest {
 protected:
  // A project "p1" with one parallel action per command, "a0", "a1", ...
  models::Project project(const std::vector<std::string>& commands, std::uint64_t timeout_seconds = 0,
                          const std::string& name = "project") {
    const auto folder = root_ / name;
    EXPECT_TRUE(make_repository(folder, {{"README.md", "project\n"}}));
    models::Project project;
    project.id = "p1";
    project.name = "Project";
    project.path = folder.string();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      models::Preset action;
      action.id = "a" + std::to_string(i);
      action.name = "Action " + std::to_string(i);
      action.command = commands[i];
      action.concurrent = true;
      action.policy.timeout_seconds = timeout_seconds;
      project.commands.push_back(action);
    }
    return project;
  }

  static models::Run launch(BridgeSession& bridge, const std::string& action) {
    Reply prepared = bridge.call("prepare_execution", R"({"projectId":"p1","presetId":")" + action + "\"}");
    EXPECT_TRUE(prepared.ok) << prepared.error;
    const models::Run review = as_run(prepared.value);
    Reply confirmed = bridge.call("run_command", R"({"executionId":")" + review.id +
                                                     R"(","confirmation":"run","warnings":true})");
    EXPECT_TRUE(confirmed.ok) << confirmed.error;
    models::Run run = as_run(confirmed.value);
    EXPECT_EQ(run.status, "running"_status) << (run.details.failure ? run.details.failure->evidence : "");
    return run;
  }

  // The index of the first pushed update of run `id` that `accept` takes.
  static std::optional<std::size_t> await_update(BridgeSession& bridge, const std::string& id,
                                                 const std::function<bool(const models::Run&)>& accept,
                                                 std::size_t from = 0) {
    // A machine busy with other builds can be slow to start anything.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto events = bridge.events();
      for (std::size_t i = from; i < events.size(); ++i) {
        const json::Value* run_id = events[i].find("id");
        if (run_id && run_id->text() == id && accept(as_run(events[i]))) return i;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  std::vector<pid_t> escapees(const std::filesystem::path& folder) {
    std::vector<pid_t> pids;
    for (const std::string& name : kEscapees) {
      const auto text = wait_for_file(folder / name);
      EXPECT_TRUE(text) << name << " was never started";
      if (text) pids.push_back(std::stoi(*text));
    }
    return pids;
  }
};

// Stop, the time-out and the end of the command each reach every process
// the run started, whichever way it left the group.
TEST_F(BridgeProcesses, EveryEndingOfARunEndsAllItsProcesses) {
  struct Case {
    const char* name;
    const char* rest;  // what the command does after starting the others
    std::uint64_t timeout_seconds;
    bool stop;
    models::RunStatus status;
  };
  const Case cases[] = {
      {"stop", "exec /bin/sleep 60", 0, true, "cancelled"_status},
      {"time-out", "exec /bin/sleep 60", 1, false, "timed_out"_status},
      {"the end of the command", "/bin/sleep 0.5", 0, false, "success"_status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = root_ / c.name;
    std::filesystem::create_directories(folder);
    const auto data_folder = root_ / (std::string("data-") + c.name);
    BridgeSession bridge(data_folder, std::nullopt, environment());
    ASSERT_TRUE(bridge.call("save_project", project_args(project({escaping(folder) + c.rest}, c.timeout_seconds,
                                                                      std::string("project-") + c.name))).ok);
    const models::Run run = launch(bridge, "a0");
    const std::vector<pid_t> started = escapees(folder);
    ASSERT_EQ(started.size(), kEscapees.size());
    if (c.stop) {
      Reply stopped = bridge.call("stop_command", R"({"runId":")" + run.id + "\"}");
      ASSERT_TRUE(stopped.ok) << stopped.error;
    }
    const auto last = await_update(bridge, run.id, [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
    ASSERT_TRUE(last) << "the run never ended";
    EXPECT_EQ(as_run(bridge.events()[*last]).status, c.status);
    for (std::size_t i = 0; i < started.size(); ++i) {
      EXPECT_TRUE(ends_within(started[i], 2s)) << kEscapees[i] << " outlived the run";
    }
    for (pid_t pid : started) ::kill(pid, SIGKILL);
  }
}

// A kill -9 of the app with live runs: within 2 s nothing of any of them is
// left, neither their groups nor what left them, and their reapers are gone
// too.
TEST_F(BridgeProcesses, AKilledAppLeavesNoProcessOfItsRunsBehind) {
  for (const std::size_t runs : {std::size_t(1), std::size_t(5)}) {
    SCOPED_TRACE(std::to_string(runs) + " live runs");
    std::vector<std::string> commands;
    std::vector<std::filesystem::path> folders;
    for (std::size_t i = 0; i < runs; ++i) {
      folders.push_back(root_ / ("killed-" + std::to_string(runs)) / std::to_string(i));
      std::filesystem::create_directories(folders.back());
      commands.push_back(escaping(folders.back()) + "exec /bin/sleep 60");
    }
    BridgeSession bridge(root_ / ("data-killed-" + std::to_string(runs)), std::nullopt, environment());
    ASSERT_TRUE(bridge.call("save_project",
                            project_args(project(commands, 0, "project-" + std::to_string(runs)))).ok);
    std::vector<pid_t> processes;
    for (std::size_t i = 0; i < runs; ++i) {
      const models::Run run = launch(bridge, "a" + std::to_string(i));
      ASSERT_TRUE(run.pid);
      processes.push_back(static_cast<pid_t>(*run.pid));
      for (pid_t pid : escapees(folders[i])) processes.push_back(pid);
    }
    for (pid_t pid : processes) ASSERT_FALSE(ended(pid));
    const std::vector<pid_t> reapers = children_named(bridge.pid(), "torvane-reaper");
    EXPECT_EQ(reapers.size(), runs) << "not one reaper per run";

    ASSERT_EQ(::kill(bridge.pid(), SIGKILL), 0);
    for (pid_t pid : processes) EXPECT_TRUE(ends_within(pid, 2s)) << "process " << pid << " outlived the app";
    for (pid_t pid : reapers) EXPECT_TRUE(ends_within(pid, 2s)) << "a reaper outlived the app";
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
  }
}

// Every way of starting children against every end of a run: nothing with
// the case's marker is alive once the run has ended (or, where the app
// ends, once its reapers are gone, within 3 s), over repeated listings;
// and no run with a survivor is reported a success. The ends run side by
// side, each with a bridge of its own and one run per way.
TEST_F(BridgeProcesses, EveryWayOfStartingChildrenEndsWithEveryEnd) {
  enum class End { kStop, kTimeout, kCommandEnd, kInputClosed, kAppKilled, kAppTerminated, kAppInterrupted };
  const struct {
    const char* name;
    End end;
    std::uint64_t timeout_seconds;
    std::optional<models::RunStatus> status;  // none: the app is killed
  } ends[] = {
      {"stop", End::kStop, 0, "cancelled"_status},
      {"time-out", End::kTimeout, 3, "timed_out"_status},
      {"the command's end", End::kCommandEnd, 0, "success"_status},
      {"the bridge's input closed", End::kInputClosed, 0, std::nullopt},
      {"kill -9 of the app", End::kAppKilled, 0, std::nullopt},
      {"SIGTERM of the app", End::kAppTerminated, 0, std::nullopt},
      {"SIGINT of the app", End::kAppInterrupted, 0, std::nullopt},
  };
  std::vector<std::future<void>> running;
  for (const auto& end : ends) {
    running.push_back(std::async(std::launch::async, [this, end] {
      SCOPED_TRACE(end.name);
      const auto folder = root_ / ("ways-" + std::to_string(static_cast<int>(end.end)));
      std::filesystem::create_directories(folder);
      std::vector<std::string> markers;
      std::vector<std::string> names;
      std::vector<std::string> commands;
      for (std::size_t i = 0;; ++i) {
        const std::string marker = reaper::testing::unique_marker();
        const auto ways = reaper::testing::ways_of_starting(marker, folder);
        if (i == ways.size()) break;
        const std::string ready = (folder / ("ready-" + std::to_string(i))).string();
        // The leader goes on only once its way's process runs.
        commands.push_back(ways[i].command + "\nuntil /bin/grep -qsa '" +
                           reaper::testing::marker_pattern(marker) +
                           "' /proc/[0-9]*/cmdline; do /bin/sleep 0.01; done\n: > '" + ready + ".tmp'; /bin/mv '" +
                           ready + ".tmp' '" + ready + "'\n" +
                           (end.end == End::kCommandEnd ? "exit 0" : "exec /bin/sleep 600"));
        markers.push_back(marker);
        names.push_back(ways[i].name);
      }
      BridgeSession bridge(root_ / ("data-ways-" + std::to_string(static_cast<int>(end.end))), std::nullopt,
                           environment());
      ASSERT_TRUE(bridge.call("save_project", project_args(project(commands, end.timeout_seconds,
                                                                   "ways-project-" + std::to_string(static_cast<int>(end.end))))).ok);
      std::vector<std::string> ids;
      for (std::size_t i = 0; i < commands.size(); ++i) ids.push_back(launch(bridge, "a" + std::to_string(i)).id);
      for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_TRUE(wait_for_file(folder / ("ready-" + std::to_string(i)), 60s)) << names[i] << " never started";
      }
      if (!end.status) {
        const std::vector<pid_t> reapers = children_named(bridge.pid(), "torvane-reaper");
        EXPECT_EQ(reapers.size(), commands.size());
        switch (end.end) {
          case End::kInputClosed: bridge.close_input(); break;
          case End::kAppKilled: ASSERT_EQ(::kill(bridge.pid(), SIGKILL), 0); break;
          case End::kAppTerminated: ASSERT_EQ(::kill(bridge.pid(), SIGTERM), 0); break;
          default: ASSERT_EQ(::kill(bridge.pid(), SIGINT), 0); break;
        }
        // A reaper exits once its tree is gone.
        for (pid_t pid : reapers) EXPECT_TRUE(ends_within(pid, 3s)) << "a reaper outlived the app by 3 s";
      } else {
        if (end.end == End::kStop) {
          for (const std::string& id : ids) {
            Reply stopped = bridge.call("stop_command", R"({"runId":")" + id + "\"}");
            EXPECT_TRUE(stopped.ok) << stopped.error;
          }
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
          const auto last = await_update(bridge, ids[i], [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
          ASSERT_TRUE(last) << names[i] << ": the run never ended";
          const models::Run run = as_run(bridge.events()[*last]);
          EXPECT_EQ(run.status, *end.status)
              << names[i] << ": " << (run.details.failure ? run.details.failure->evidence : "");
        }
      }
      for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(reaper::testing::survivors(markers[i]), std::set<pid_t>{}) << names[i] << " outlived the run";
        reaper::testing::kill_marked(markers[i]);
      }
    }));
  }
  for (auto& each : running) each.get();
}

// A run that loses its reaper (its command kills it) while a process it
// started still runs is not reported a success.
TEST_F(BridgeProcesses, ARunWhoseDescendantStillRunsIsNoSuccess) {
  const std::string marker = reaper::testing::unique_marker();
  BridgeSession bridge(data(), std::nullopt, environment());
  const std::string go = (root_ / "go").string();
  // It goes on once the launch has been answered, its reaper's report read.
  ASSERT_TRUE(bridge.call("save_project",
                          project_args(project({"/bin/sleep 0; until [ -e '" + go + "' ]; do /bin/sleep 0.01; done; setsid /bin/sleep " +
                                                marker + " >/dev/null 2>&1 & kill -9 $PPID; exit 0"}))).ok);
  const models::Run run = launch(bridge, "a0");
  write_file(go, "");
  const auto last = await_update(bridge, run.id, [](const models::Run& pushed) { return pushed.ended_at.has_value(); });
  ASSERT_TRUE(last) << "the run never ended";
  const models::Run ended_run = as_run(bridge.events()[*last]);
  EXPECT_EQ(ended_run.status, "interrupted"_status);
  ASSERT_TRUE(ended_run.details.failure);
  EXPECT_NE(ended_run.details.failure->evidence.find("process tree stopped: false"), std::string::npos)
      << ended_run.details.failure->evidence;
  reaper::testing::kill_marked(marker);
}

// What a run's processes use is counted whichever way they left the group:
// a listener started by setsid shows among the run's ports.
TEST_F(BridgeProcesses, LiveFiguresCountWhatLeftTheGroup) {
  const std::string listener =
      "setsid /usr/bin/python3 -c \"import socket, time; s = socket.socket(); "
      "s.bind(('127.0.0.1', 0)); s.listen(); open('" + (root_ / "port.tmp").string() + "', 'w')"
      ".write(str(s.getsockname()[1])); __import__('os').rename('" + (root_ / "port.tmp").string() +
      "', '" + (root_ / "port").string() + "'); time.sleep(60)\" & exec /bin/sleep 60";
  BridgeSession bridge(data(), std::nullopt, environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(project({listener}))).ok);
  const models::Run run = launch(bridge, "a0");
  const auto written = wait_for_file(root_ / "port", 60s);
  ASSERT_TRUE(written) << "the listener never started";
  const auto port = static_cast<std::uint16_t>(std::stoi(*written));
  const auto counted = await_update(bridge, run.id, [&](const models::Run& pushed) {
    return std::ranges::find(pushed.ports, port) != pushed.ports.end();
  });
  EXPECT_TRUE(counted) << "port " << port << " never showed among the run's ports";
  ASSERT_TRUE(bridge.call("stop_command", R"({"runId":")" + run.id + "\"}").ok);
}

}  // namespace
}  // namespace torvane::e2e
