// Test fixture for the Runner: a store in a fresh folder, a Runner whose
// updates are recorded, and launches of real /bin/sh children the way the
// confirmation step launches them (live entry first, then supervision).
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "execution/failure.hpp"
#include "models/run_state.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/runner.hpp"
#include "runner/tables_test_support.hpp"
#include "models/status.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::runner::testing {

using namespace std::chrono_literals;

// Every run pushed through on_update, in order.
class Updates {
 public:
  void add(const models::Run& run) {
    {
      std::lock_guard lock(mutex_);
      runs_.push_back(run);
    }
    changed_.notify_all();
  }

  std::vector<models::Run> of(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<models::Run> found;
    for (const auto& run : runs_) {
      if (run.id == id) found.push_back(run);
    }
    return found;
  }

  // Waits until a pushed run with that id satisfies `wanted`.
  template <typename Predicate>
  std::optional<models::Run> wait_for(const std::string& id, Predicate wanted,
                                      std::chrono::milliseconds limit = 15s) {
    std::unique_lock lock(mutex_);
    std::optional<models::Run> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& run : runs_) {
        if (run.id == id && wanted(run)) {
          found = run;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::optional<models::Run> wait_final(const std::string& id,
                                        std::chrono::milliseconds limit = 15s) {
    return wait_for(id, [](const models::Run& run) { return !models::is_active(run.status); },
                    limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<models::Run> runs_;
};

// A `sleep 30` leading a process group of its own; the group is killed when
// the Child is dropped.
inline std::optional<support::Child> sleeping_group() {
  support::SpawnOptions options;
  options.program = "/bin/sleep";
  options.args = {"30"};
  options.new_process_group = true;
  auto child = support::spawn(options);
  if (!child) return std::nullopt;
  child->set_kill_group_on_drop(true);
  return std::move(*child);
}

// The fields of /proc/PID/stat the tests look at.
struct ProcessStat {
  pid_t pid = 0;
  char state = 0;  // 'Z' for a zombie
  pid_t parent = 0;
  pid_t group = 0;
};

// The stat line of one process; none when it is gone.
inline std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name may hold anything, ')' included: the fields start after the last one.
  const auto paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return std::nullopt;
  std::istringstream fields(line.substr(paren + 2));
  ProcessStat found;
  found.pid = pid;
  fields >> found.state >> found.parent >> found.group;
  return found;
}

// Every process of the system that could be read.
inline std::vector<ProcessStat> all_processes() {
  std::vector<ProcessStat> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto stat = process_stat(std::stoi(name))) processes.push_back(*stat);
  }
  return processes;
}

// Whether a process exists and is not a zombie.
inline bool alive(pid_t pid) {
  const auto stat = process_stat(pid);
  return stat && stat->state != 'Z';
}

// The zombies whose parent is this test process and that stay unreaped.
// The metrics sampler's ps and lsof are children of this process too: one
// that has just exited is a zombie until the sampler's thread reaps it, so
// only a zombie still there after the grace counts as left behind. The
// grace is long for a loaded machine; an empty answer comes at once.
inline std::vector<pid_t> zombie_children(std::chrono::milliseconds grace = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    std::vector<pid_t> zombies;
    for (const auto& process : all_processes()) {
      if (process.state == 'Z' && process.parent == ::getpid()) zombies.push_back(process.pid);
    }
    if (zombies.empty() || std::chrono::steady_clock::now() >= deadline) return zombies;
    std::this_thread::sleep_for(20ms);
  }
}

// The members of a process group that are alive (zombies do not count).
inline std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& process : all_processes()) {
    if (process.group == group && process.state != 'Z') members.push_back(process.pid);
  }
  return members;
}

class RunnerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("torvane-runner");
    directory_ = folder_->root();
    auto opened = storage::Storage::open(database(), execution::failure);
    ASSERT_TRUE(opened) << opened.error();
    storage_ = *opened;
    runner_ = Runner::create(storage_, [updates = updates_](const models::Run& run) {
      updates->add(run);
    });
  }

  void TearDown() override {
    runner_.reset();
    storage_.reset();
    folder_.reset();
  }

  std::filesystem::path database() const { return directory_ / "torvane.sqlite"; }

  // The Runner's tables, reached directly.
  Guarded<ActiveMap>& active_table() { return RunnerTables::active(*runner_); }
  Guarded<PendingMap>& pending_table() { return RunnerTables::pending(*runner_); }

  // The sample run as the Runner meets it: fresh id, no status log yet.
  models::Run make_run(models::Status status, std::uint64_t started_at = models::now()) {
    models::Run run = models::testing::sample_run(models::id(), std::move(status), started_at);
    run.name = "Demo action";
    run.command = "true";
    run.cwd = directory_.string();
    run.details.transitions.clear();
    run.details.log_reference = "sqlite:runs/" + run.id;
    run.details.trigger_source = "manual";
    return run;
  }

  // Runs one SQL statement on the database through a connection of its own.
  void execute(const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &connection), SQLITE_OK);
    char* error = nullptr;
    const int status = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(connection);
    ASSERT_EQ(status, SQLITE_OK) << message;
  }

  // Makes every later save of a run with a status other than those allowed
  // fail, as a full disk would, until allow_saves(): the store's writes fail
  // on demand through SQLite itself.
  void refuse_saves_except(std::initializer_list<std::string_view> allowed) {
    std::string list;
    for (std::string_view status : allowed) list += (list.empty() ? "'" : ",'") + std::string(status) + "'";
    const std::string when = "WHEN json_extract(NEW.data,'$.status') NOT IN (" + list + ")";
    execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON runs " + when +
            " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON runs " + when +
            " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  }
  void refuse_saves_except(std::string_view allowed) { refuse_saves_except({allowed}); }
  void allow_saves() { execute("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;"); }

  // The run as the snapshot lists it; none when it is not listed.
  std::optional<models::Run> shown(const std::string& id) {
    auto snapshot = runner_->snapshot();
    EXPECT_TRUE(snapshot) << snapshot.error();
    if (!snapshot) return std::nullopt;
    const auto found = std::ranges::find(snapshot->runs, id, &models::Run::id);
    if (found == snapshot->runs.end()) return std::nullopt;
    return *found;
  }

  // Launches `/bin/sh -c script` under its reaper as the confirmation step would: the run
  // saved as "running", its live entry inserted, then supervision started.
  std::string launch(const std::string& script, models::Preset preset = {}, Secrets secrets = {}) {
    auto tree = reaper::start_tree({"/bin/sh", {"-c", script}, support::current_environment(), directory_.string()});
    EXPECT_TRUE(tree);
    if (!tree) return {};

    models::Run run = make_run("running"_status);
    run.pid = static_cast<std::uint32_t>(tree->pid());
    run.details.process_started_at = models::now();
    EXPECT_TRUE(storage_->save_run(run));
    auto [stop_sender, stop_receiver] = make_stop_channel();
    {
      auto lock = active_table().lock();
      EXPECT_TRUE(lock);
      (*lock)->emplace(run.id, Active(run, "action", std::move(stop_sender)));
    }
    auto started = runner_->supervise(
        {run.id, std::move(preset), std::move(*tree), std::move(secrets), directory_.string(),
         std::move(stop_receiver)});
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return run.id;
  }

  // Waits for the first output of a run (its readiness marker).
  void wait_for_output(const std::string& id) {
    ASSERT_TRUE(updates_->wait_for(id, [](const models::Run& run) { return !run.output.empty(); }))
        << "no output from " << id;
  }

  bool live(const std::string& id) {
    auto lock = active_table().lock();
    return lock && (*lock)->contains(id);
  }

  std::optional<models::Run> stored(const std::string& id) {
    auto run = storage_->run(id);
    EXPECT_TRUE(run);
    return run ? *run : std::nullopt;
  }

  std::optional<support::testing::TemporaryDirectory> folder_;
  std::filesystem::path directory_;  // the folder's root
  std::shared_ptr<storage::Storage> storage_;
  std::shared_ptr<Updates> updates_ = std::make_shared<Updates>();
  std::shared_ptr<Runner> runner_;
};

}  // namespace torvane::runner::testing
