// The store as the app leaves it, through the headless bridge: a change of
// the retention answers the prune's failure, a large prune keeps the other
// commands answered and gives its space back, and a normal exit leaves a
// database file that holds everything on its own.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "storage/sqlite.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "torvane.sqlite";

// The tables as files made before the store asked for incremental vacuum.
constexpr const char* kSchemaBeforeVacuum =
    "PRAGMA journal_mode=WAL; "
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
    "CREATE TABLE projects (id TEXT PRIMARY KEY, data TEXT NOT NULL); "
    "CREATE TABLE runs (id TEXT PRIMARY KEY, started INTEGER NOT NULL, data TEXT NOT NULL); "
    "CREATE INDEX runs_by_status ON runs(json_extract(data,'$.status')); "
    "CREATE INDEX runs_by_start ON runs(started, json_extract(data,'$.status'), id);";

storage::sqlite::Connection connect(const fs::path& file) {
  auto connection = storage::sqlite::open(file.string());
  EXPECT_TRUE(connection.has_value()) << connection.error();
  return connection ? std::move(*connection) : nullptr;
}

void sql(sqlite3* connection, std::string_view text) {
  auto done = storage::sqlite::execute_batch(connection, text);
  ASSERT_TRUE(done.has_value()) << done.error();
}

std::int64_t count_of(const fs::path& file, std::string_view query) {
  auto connection = connect(file);
  std::int64_t value = -1;
  auto read = storage::sqlite::each_row(connection.get(), query, {}, [&](sqlite3_stmt* row) {
    value = sqlite3_column_int64(row, 0);
    return Result<void>();
  });
  EXPECT_TRUE(read.has_value()) << read.error();
  return value;
}

// A data folder whose store holds `runs` finished runs of `output_bytes` of
// output each, keeping up to `retention`: made by the store itself, or with
// the tables of a file from before incremental vacuum.
void seed_store(const fs::path& folder, int runs, std::size_t output_bytes,
                std::uint64_t retention, bool before_vacuum = false) {
  fs::create_directories(folder);
  const fs::path file = folder / kDatabase;
  auto connection = connect(file);
  if (before_vacuum) {
    sql(connection.get(), kSchemaBeforeVacuum);
  } else {
    auto made = storage::Storage::open(file, execution::failure);
    ASSERT_TRUE(made.has_value()) << made.error();
    (*made)->close();
  }
  sql(connection.get(), "BEGIN");
  for (int i = 0; i < runs; ++i) {
    models::Run run = models::testing::sample_run(
        "run-" + std::to_string(i), models::RunStatus::kSuccess,
        models::testing::kSampleEpoch + static_cast<std::uint64_t>(i) * 1000);
    run.ended_at = run.started_at + 500;
    run.exit_code = 0;
    run.output = std::string(output_bytes, 'o');
    auto inserted = storage::sqlite::execute(
        connection.get(), "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3)",
        {run.id, static_cast<std::int64_t>(run.started_at), run.serialize()});
    ASSERT_TRUE(inserted.has_value()) << inserted.error();
  }
  auto kept = storage::sqlite::execute(
      connection.get(), "INSERT INTO settings(key,value) VALUES ('retention',?1)",
      {static_cast<std::int64_t>(retention)});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  sql(connection.get(), "COMMIT");
}

std::uintmax_t size_of(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : size;
}

TEST(BridgeStore, ARetentionWhosePruneFailsAnswersThePrunesError) {
  TemporaryDirectory root;
  const fs::path data = root.root() / "data";
  seed_store(data, 500, 1024, 500);
  // The disk is all but full: the log may grow by 64 KiB, room for the new
  // count but not for the deletion of 450 runs. The shell ignores the
  // signal that would end the bridge at the limit, so writes past it fail
  // as on a full disk.
  BridgeSession bridge(data, std::nullopt, {},
                       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$@\"", "sh"});
  Reply set = bridge.call("history_retention", R"({"count":50})");
  EXPECT_FALSE(set.ok) << "the prune failed, so the retention cannot answer 50";
  EXPECT_TRUE(set.error == "database or disk is full" || set.error == "disk I/O error")
      << set.error;
  Reply snapshot = bridge.call("snapshot");
  ASSERT_TRUE(snapshot.ok) << snapshot.error;
  EXPECT_EQ(snapshot.value.find("runs")->items().size(), 500u) << "every run is still there";
  bridge.finish();
}

TEST(BridgeStore, ALargePruneLetsOtherCommandsThroughAndReturnsItsSpace) {
  for (const bool before_vacuum : {false, true}) {
    SCOPED_TRACE(before_vacuum ? "a file from before incremental vacuum" : "a new file");
    TemporaryDirectory root;
    const fs::path data = root.root() / "data";
    seed_store(data, 5000, 8 * 1024, 5000, before_vacuum);
    const fs::path file = data / kDatabase;
    const std::uintmax_t seeded = size_of(file);
    ASSERT_GT(seeded, 40u << 20);

    // The bridge holds the prune after its first batch until the test
    // lets it go, so the other command surely arrives mid-prune.
    const fs::path gate = root.root() / "gate";
    fs::create_directories(gate);
    BridgeSession bridge(data, std::nullopt, {{"TORVANE_BRIDGE_HOLD_PRUNE", gate.string()}});
    ASSERT_TRUE(bridge.call("snapshot").ok) << "the existing file opens";
    const int prune = bridge.send("history_retention", R"({"count":50})");
    ASSERT_TRUE(wait_for_file(gate / "held", std::chrono::seconds(120)))
        << "waited for the prune to pause after its first batch; its reply: "
        << bridge.await(prune, std::chrono::seconds(0)).error;
    // A command of the main thread that reads the store, sent while the
    // prune is held between batches: it is answered before the prune ends.
    const int other = bridge.send("suggest_actions", R"({"projectId":"nope"})");
    Reply answered = bridge.await(other, std::chrono::seconds(60));
    EXPECT_EQ(answered.error, "Project not registered")
        << "waited for the other command's reply while the prune was held between batches";
    EXPECT_EQ(bridge.await(prune, std::chrono::seconds(0)).error, "no reply")
        << "the prune ended before it was let go";
    write_file(gate / "release", "");
    Reply pruned = bridge.await(prune, std::chrono::seconds(120));
    ASSERT_TRUE(pruned.ok) << pruned.error;
    EXPECT_EQ(json::to_text(pruned.value), "50");

    // The space is back while the app still runs: the deleted rows' pages
    // left the file and the log was emptied.
    EXPECT_LT(size_of(file), seeded / 10) << "database " << size_of(file) << " of " << seeded;
    EXPECT_EQ(size_of(fs::path(file.string() + "-wal")), 0u);
    Reply snapshot = bridge.call("snapshot");
    ASSERT_TRUE(snapshot.ok) << snapshot.error;
    EXPECT_EQ(snapshot.value.find("runs")->items().size(), 50u);
    ASSERT_EQ(bridge.finish()->code, 0);

    EXPECT_EQ(count_of(file, "PRAGMA auto_vacuum"), 2) << "pages are returned from now on";
    EXPECT_EQ(count_of(file, "SELECT count(*) FROM runs"), 50);
  }
}

TEST(BridgeStore, ANormalExitLeavesADatabaseFileThatHoldsEverything) {
  TemporaryDirectory root;
  const fs::path data = root.root() / "data";
  const fs::path project_folder = root.root() / "project";
  fs::create_directories(project_folder);
  {
    BridgeSession bridge(data);
    Reply detected = bridge.call("detect_project", "{\"path\":\"" + project_folder.string() + "\"}");
    ASSERT_TRUE(detected.ok) << detected.error;
    models::Project project = as_project(detected.value);
    project.name = "Kept";
    ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
    ASSERT_TRUE(bridge.call("history_retention", R"({"count":800})").ok);
    ASSERT_EQ(bridge.finish()->code, 0);
  }
  EXPECT_FALSE(fs::exists(data / "torvane.sqlite-wal")) << "the log was copied in and removed";
  // A copy of the database file alone, as a backup would take it.
  const fs::path copy = root.root() / "copy" / kDatabase;
  fs::create_directories(copy.parent_path());
  fs::copy_file(data / kDatabase, copy);
  EXPECT_EQ(count_of(copy, "SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(count_of(copy, "SELECT value FROM settings WHERE key='retention'"), 800);
}

}  // namespace
}  // namespace torvane::e2e
