// What the app keeps of its store when it is shared, cut short or refused,
// through the headless bridge: a database reached through a link is locked
// as the file it is, so no second instance marks the first one's live runs
// interrupted; a store that cannot be opened names its file; the space a
// prune freed but did not return comes back at the next start; and SIGTERM
// or SIGINT end the bridge as its end of input does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "storage/sqlite.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/bridge_session.hpp"

using namespace torvane::models::literals;

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDatabase = "torvane.sqlite";

std::int64_t integer_of(const fs::path& file, std::string_view query) {
  auto connection = storage::sqlite::open(file.string());
  EXPECT_TRUE(connection.has_value()) << connection.error();
  if (!connection) return -1;
  std::int64_t value = -1;
  auto read = storage::sqlite::each_row(connection->get(), query, {}, [&](sqlite3_stmt* row) {
    value = sqlite3_column_int64(row, 0);
    return Result<void>();
  });
  EXPECT_TRUE(read.has_value()) << read.error();
  return value;
}

class BridgeStoreSafety : public BridgeTest {
 protected:
  // Saves the project, then prepares and confirms "serve"; answers the run.
  static models::Run launch(BridgeSession& bridge, const models::Project& project) {
    EXPECT_TRUE(bridge.call("save_project", project_args(project)).ok);
    Reply prepared = bridge.call("prepare_execution", R"({"projectId":"p1","presetId":"serve"})");
    EXPECT_TRUE(prepared.ok) << prepared.error;
    const models::Run review = as_run(prepared.value);
    Reply confirmed = bridge.call("run_command", R"({"executionId":")" + review.id +
                                                     R"(","confirmation":"run","warnings":true})");
    EXPECT_TRUE(confirmed.ok) << confirmed.error;
    models::Run run = as_run(confirmed.value);
    EXPECT_EQ(run.status, "running"_status)
        << (run.details.failure ? run.details.failure->evidence : "");
    return run;
  }

  // The command of a run that writes its shell's pid to `file` (aside, then
  // renamed into place whole) and then waits.
  static std::string recording_pid(const fs::path& file) {
    return "echo $$ > '" + file.string() + ".tmp' && /bin/mv '" + file.string() + ".tmp' '" +
           file.string() + "'; exec /bin/sleep 60";
  }

  // The run `id` as the bridge's snapshot lists it.
  static std::optional<models::Run> listed(BridgeSession& bridge, const std::string& id) {
    Reply snapshot = bridge.call("snapshot");
    EXPECT_TRUE(snapshot.ok) << snapshot.error;
    for (models::Run& run : as_snapshot(snapshot.value).runs) {
      if (run.id == id) return std::move(run);
    }
    return std::nullopt;
  }
};

// A data folder whose database is a link to the database of a running
// instance is refused while that instance runs, whichever kind of link it
// is, and the running instance's live run is left as it is: running, in
// the store as in the process table.
TEST_F(BridgeStoreSafety, ALinkedDatabaseIsRefusedWhileItsInstanceRunsAndItsLiveRunGoesOn) {
  const fs::path first_data = data();
  const fs::path pid_file = root_ / "run.pid";
  BridgeSession first(first_data, std::nullopt, environment());
  const models::Run run = launch(first, served_project(recording_pid(pid_file)));
  const auto pid_text = wait_for_file(pid_file);
  ASSERT_TRUE(pid_text) << "the run never started";
  const pid_t pid = std::stoi(*pid_text);
  const fs::path database = first_data / kDatabase;

  struct Case {
    const char* name;
    bool symbolic;
  };
  for (const Case& c : {Case{"a symbolic link", true}, Case{"a hard link", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path second_data = root_ / (std::string("second-") + (c.symbolic ? "symbolic" : "hard"));
    fs::create_directories(second_data);
    const fs::path link = second_data / kDatabase;
    if (c.symbolic) {
      fs::create_symlink(database, link);
    } else {
      fs::create_hard_link(database, link);
    }
    BridgeSession second(second_data, std::nullopt, environment());
    auto status = second.finish();
    ASSERT_TRUE(status.has_value()) << "the second instance did not end";
    EXPECT_NE(status->code, 0);
    const std::string expected =
        c.symbolic ? "Torvane is already running with the database " + database.string() +
                         ", which " + link.string() + " links to.\n"
                   : "Torvane is already running with the database " + link.string() +
                         ", through another link to it.\n";
    EXPECT_EQ(second.standard_error(), expected);
  }

  EXPECT_FALSE(ended(pid)) << "the first instance's run was ended";
  const auto still = listed(first, run.id);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, "running"_status);
  EXPECT_EQ(still->details.failure, std::nullopt);
  EXPECT_EQ(integer_of(database, "SELECT count(*) FROM runs WHERE json_extract(data,'$.status') = "
                                 "'interrupted'"),
            0)
      << "no start-up recovery ran on the shared file";
  ASSERT_EQ(first.finish()->code, 0);

  // Once the first has ended, the linked folder starts on the same file and
  // finds the run the first left live.
  BridgeSession after(root_ / "second-symbolic", std::nullopt, environment());
  const auto recovered = listed(after, run.id);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->status, "interrupted"_status);
}

// A store that cannot be opened stops the start with the database's own
// message, after the file it is about.
TEST_F(BridgeStoreSafety, AReadOnlyDatabaseStopsTheStartNamingTheFile) {
  {
    BridgeSession made(data());
    ASSERT_TRUE(made.call("snapshot").ok);
    ASSERT_EQ(made.finish()->code, 0);
  }
  const fs::path database = data() / kDatabase;
  ASSERT_EQ(::chmod(database.c_str(), 0444), 0);
  // Root writes through 0444: the bridge then runs as a user of its own
  // that owns the folder and the file.
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    const uid_t user = 65534;
    for (const fs::path& path : {root_, data(), database}) {
      ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
    }
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  BridgeSession bridge(data(), std::nullopt, {}, launcher);
  auto status = bridge.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_EQ(bridge.standard_error(), "Cannot open the database " + database.string() +
                                         ": attempt to write a readonly database\n");
}

// The prune's rows are gone but their pages were not returned (the app was
// killed while it returned them): the next start returns them, though its
// own prune deletes nothing.
TEST_F(BridgeStoreSafety, SpaceAPruneLeftInTheFileIsReturnedAtTheNextStart) {
  const fs::path database = data() / kDatabase;
  fs::create_directories(data());
  {
    auto made = storage::Storage::open(database, execution::failure);
    ASSERT_TRUE(made.has_value()) << made.error();
    (*made)->close();
  }
  {
    auto connection = storage::sqlite::open(database.string());
    ASSERT_TRUE(connection.has_value()) << connection.error();
    ASSERT_TRUE(storage::sqlite::execute_batch(connection->get(), "BEGIN"));
    for (int i = 0; i < 600; ++i) {
      models::Run run = models::testing::sample_run(
          "run-" + std::to_string(i), models::RunStatus::kSuccess,
          models::testing::kSampleEpoch + static_cast<std::uint64_t>(i) * 1000);
      run.ended_at = run.started_at + 500;
      run.exit_code = 0;
      run.output = std::string(32 * 1024, 'o');
      ASSERT_TRUE(storage::sqlite::execute(
          connection->get(), "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3)",
          {run.id, static_cast<std::int64_t>(run.started_at), run.serialize()}));
    }
    ASSERT_TRUE(storage::sqlite::execute_batch(connection->get(), "COMMIT"));
    // What a prune to 50 commits before it returns the pages.
    ASSERT_TRUE(storage::sqlite::execute_batch(
        connection->get(),
        "DELETE FROM runs WHERE id IN (SELECT id FROM runs ORDER BY started DESC LIMIT -1 OFFSET 50); "
        "INSERT INTO settings(key,value) VALUES ('retention',50); "
        "PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  const std::int64_t pages = integer_of(database, "PRAGMA page_count");
  ASSERT_GT(integer_of(database, "PRAGMA freelist_count") * 2, pages) << "most of the file is free";

  BridgeSession bridge(data());
  Reply snapshot = bridge.call("snapshot");
  ASSERT_TRUE(snapshot.ok) << snapshot.error;
  EXPECT_EQ(snapshot.value.find("runs")->items().size(), 50u);
  ASSERT_EQ(bridge.finish()->code, 0);
  EXPECT_LT(integer_of(database, "PRAGMA page_count") * 4, pages)
      << "the free pages left the file at the start";
  EXPECT_EQ(integer_of(database, "SELECT count(*) FROM runs"), 50);
}

// SIGTERM and SIGINT end the bridge as the end of its input does: exit 0,
// every live run's group killed, the store closed whole (its log copied in
// and removed), and the next start lists the run interrupted.
TEST_F(BridgeStoreSafety, TerminationSignalsEndTheBridgeInOrder) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
    const fs::path folder = root_ / ("data-" + std::to_string(signal_number));
    const fs::path pid_file = root_ / ("run-" + std::to_string(signal_number) + ".pid");
    std::string run_id;
    pid_t pid = 0;
    {
      BridgeSession bridge(folder, std::nullopt, environment());
      run_id = launch(bridge, served_project(recording_pid(pid_file),
                                             "served-" + std::to_string(signal_number)))
                   .id;
      const auto pid_text = wait_for_file(pid_file);
      ASSERT_TRUE(pid_text) << "the run never started";
      pid = std::stoi(*pid_text);
      ASSERT_EQ(::kill(bridge.pid(), signal_number), 0);
      // The input stays open until the bridge has ended: only the signal
      // ends it.
      ASSERT_TRUE(ends_within(bridge.pid(), 30s)) << "the bridge did not end on the signal";
      auto status = bridge.finish();
      ASSERT_TRUE(status.has_value()) << "the bridge did not end on the signal";
      EXPECT_EQ(status->code, 0);
      EXPECT_EQ(status->signal, std::nullopt);
      EXPECT_EQ(bridge.standard_error(), "");
    }
    EXPECT_TRUE(ends_within(pid, 10s)) << "the live run outlived the bridge";
    EXPECT_FALSE(fs::exists(folder / "torvane.sqlite-wal")) << "the store was not closed";

    BridgeSession again(folder, std::nullopt, environment());
    const auto recovered = listed(again, run_id);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->status, "interrupted"_status);
  }
}

}  // namespace
}  // namespace torvane::e2e
