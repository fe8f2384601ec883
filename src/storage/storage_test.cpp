/*
 * Exercises Storage against a real SQLite file in a fresh temporary directory, one per test. Each
 * test opens the store through open_store and checks what it answers, then checks the file itself
 * through raw(), a second connection that stands for a hand edit or another program. The raw
 * helpers (sql, insert_raw_run, insert_raw_rows) write rows without going through save_run, so no
 * prune follows them and rows the store would never write can be planted. The read helpers (count,
 * texts, stored_data) open their own connection and drop it on return. Tests that pin the clock
 * rely on TearDown to restore it.
 */
#include "storage/storage.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "execution/failure.hpp"
#include "models/run_state.hpp"
#include "models/sample_run_test_support.hpp"
#include "storage/schema.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::storage {
namespace {

using models::testing::sample_run;

// Builds the same value from the same arguments each time, so a test can compare a project read
// back with a freshly made one; path follows the name.
models::Project make_project(std::string id, std::string name) {
  models::Project project;
  project.id = std::move(id);
  project.name = std::move(name);
  project.path = "/tmp/" + project.name;
  return project;
}

// A file written before the status indexes existed: the tables alone.
constexpr std::string_view kTablesOnly =
    "PRAGMA journal_mode=WAL; "
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
    "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, data TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, started INTEGER NOT NULL, data TEXT "
    "NOT NULL);";

// Counts only indexes that have SQL text. The automatic index SQLite keeps for each TEXT PRIMARY
// KEY has none, so a file made with kTablesOnly counts 0 and a file the store has opened counts
// its own 3.
constexpr std::string_view kCountIndexes =
    "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='runs' AND sql IS NOT "
    "NULL";

class StorageTest : public ::testing::Test {
 protected:
  // The clock is process-wide, so a time pinned by one test would otherwise leak into the next.
  void TearDown() override { models::set_clock_for_testing({}); }

  // Uses execution::failure as the classification for runs that recovery interrupts. A failed open
  // is recorded as a non-fatal expectation and yields nullptr, so tests that go on to use the
  // store ASSERT it first.
  std::shared_ptr<Storage> open_store() {
    auto store = Storage::open(path_, execution::failure);
    EXPECT_TRUE(store.has_value()) << store.error();
    return store ? *store : nullptr;
  }

  // A second connection, standing for a hand edit of the file.
  sqlite::Connection raw() {
    // Each call opens a separate connection to the same path, independent of the store's own
    // connection.
    auto connection = sqlite::open(path_);
    EXPECT_TRUE(connection.has_value()) << connection.error();
    return std::move(*connection);
  }

  // The connection closes when the helper returns, so the edit is on disk before the store's next
  // call.
  void sql(std::string_view text) {
    auto connection = raw();
    auto done = sqlite::execute_batch(connection.get(), text);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  std::int64_t count(std::string_view query) {
    auto connection = raw();
    auto statement = sqlite::prepare(connection.get(), query);
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(sqlite::step(connection.get(), statement->get()).value_or(false));
    return sqlite3_column_int64(statement->get(), 0);
  }

  // The five statuses listed are the active ones, the same list as kActive below. Every other
  // status, including interrupted, counts as finished, which is the set a prune may delete from.
  std::int64_t finished_runs() {
    return count(
        "SELECT count(*) FROM runs WHERE json_extract(data,'$.status') NOT IN "
        "('queued','preflighting','awaiting_confirmation','starting','running')");
  }

  // Returns the stored text byte for byte, so a test can show a row was not written again.
  std::string stored_data(std::string_view id) {
    auto connection = raw();
    auto statement = sqlite::prepare(connection.get(), "SELECT data FROM runs WHERE id=?1");
    EXPECT_TRUE(sqlite::bind(connection.get(), statement->get(), 1, id).has_value());
    EXPECT_TRUE(sqlite::step(connection.get(), statement->get()).value_or(false));
    return sqlite::text_column(statement->get(), 0).value_or("");
  }

  // One column of every row, in the order the query yields them.
  std::vector<std::string> texts(std::string_view query, int column = 0) {
    auto connection = raw();
    auto statement = sqlite::prepare(connection.get(), query);
    EXPECT_TRUE(statement.has_value()) << query;
    std::vector<std::string> rows;
    if (!statement) return rows;
    while (sqlite::step(connection.get(), statement->get()).value_or(false)) {
      // A column that yields no text reads as "?", which keeps such rows visible in comparisons.
      rows.push_back(sqlite::text_column(statement->get(), column).value_or("?"));
    }
    return rows;
  }

  // Bypasses save_run, so no prune follows the insert. `started` comes straight from
  // run.started_at, which lets a test plant a row older than anything kept, or one without an end
  // time.
  void insert_raw_run(const models::Run& run) {
    auto connection = raw();
    auto statement = sqlite::prepare(connection.get(),
                                     "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3)");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(sqlite::bind(connection.get(), statement->get(), 1, run.id));
    ASSERT_TRUE(sqlite::bind(connection.get(), statement->get(), 2,
                             static_cast<std::int64_t>(run.started_at)));
    ASSERT_TRUE(sqlite::bind(connection.get(), statement->get(), 3, run.serialize()));
    ASSERT_TRUE(sqlite::run_to_end(connection.get(), statement->get()));
  }

  // Rows as texts, written in one transaction.
  void insert_raw_rows(const std::vector<std::tuple<std::string, std::int64_t, std::string>>& rows) {
    // The texts go in as written, including JSON no Run::serialize would make. The store learns of
    // these rows only at its next read, since its kept summaries are keyed by ids it has not seen.
    auto connection = raw();
    ASSERT_TRUE(sqlite::execute_batch(connection.get(), "BEGIN"));
    for (const auto& [id, started, text] : rows) {
      ASSERT_TRUE(sqlite::execute(connection.get(), "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3)",
                                  {id, started, text}));
    }
    ASSERT_TRUE(sqlite::execute_batch(connection.get(), "COMMIT"));
  }

  // Each listed summary's text by id, in the listing's order.
  static std::vector<std::pair<std::string, std::string>> summaries_of(Storage& store) {
    // A failed listing records the error and yields an empty vector, so the caller's size checks
    // fail visibly.
    auto summaries = store.recent_summaries();
    EXPECT_TRUE(summaries.has_value()) << summaries.error();
    std::vector<std::pair<std::string, std::string>> texts;
    for (auto& summary : summaries.value_or(std::vector<RunSummary>{})) {
      texts.emplace_back(summary.id, std::move(summary.json));
    }
    return texts;
  }

  // dir_ is declared before path_ and so is built first, which path_'s initializer needs.
  support::testing::TemporaryDirectory dir_;
  std::string path_ = dir_.path("torvane.sqlite");
};

// WAL mode is recorded in the file itself, so a separate connection reports it after the store set
// it.
TEST_F(StorageTest, OpensInWriteAheadLogModeWithTheThreeTables) {
  auto store = open_store();
  ASSERT_TRUE(store);
  auto connection = raw();
  auto statement = sqlite::prepare(connection.get(), "PRAGMA journal_mode");
  ASSERT_TRUE(sqlite::step(connection.get(), statement->get()).value_or(false));
  EXPECT_EQ(sqlite::text_column(statement->get(), 0).value_or(""), "wal");
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                  "('settings','projects','runs')"),
            3);
}

TEST_F(StorageTest, OpenFailuresCarryTheirMessage) {
  // The explicit length 8 keeps the embedded NUL. Counting from zero it sits at index 3, after
  // "bad", which is the position the message names.
  auto nul = Storage::open(std::string("bad\0name", 8), execution::failure);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "The database path holds a NUL byte at position 3");

  // A directory cannot be opened as a database; the message is SQLite's own.
  auto directory = Storage::open(dir_.path(), execution::failure);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "unable to open database file");
}

// Reads in binary mode, so the comparison covers every byte of the file.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file this build cannot keep is refused before anything is written to
// it, saying why; its bytes stay as they were.
TEST_F(StorageTest, AFileOfAnotherSchemaIsRefusedUnchanged) {
  // These are the three tables exactly as this build makes them. The last two cases add to them,
  // to show that an extra table or a newer user_version is refused even when the known tables
  // match.
  constexpr std::string_view kOurs =
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
      "CREATE TABLE projects (id TEXT PRIMARY KEY, data TEXT NOT NULL); "
      "CREATE TABLE runs (id TEXT PRIMARY KEY, started INTEGER NOT NULL, data TEXT NOT NULL); ";
  const std::string left = ", and is left as it is";
  struct Case {
    std::string made;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE runs (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO runs(name) VALUES ('x');",
       "it is not a Torvane database (its table runs has the columns id, name, where Torvane's has id, "
       "started, data)" + left},
      {"CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');",
       "it is not a Torvane database (it holds a table notes)" + left},
      {std::string(kOurs) + "CREATE TABLE extra (x);", "it is not a Torvane database (it holds a table extra)" + left},
      {std::string(kOurs) + "PRAGMA user_version=99;",
       "it was written by a newer Torvane (schema version 99; this one reads up to 1)" + left},
  };
  // Each case starts from no file at all, with no -wal or -shm left by the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + end);
    sql(c.made);
    // Taken after sql's connection has closed, so the bytes are those the edit left on disk.
    const std::string before = file_bytes(path_);
    ASSERT_FALSE(before.empty());
    auto store = Storage::open(path_, execution::failure);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), c.error);
    EXPECT_EQ(file_bytes(path_), before) << "the refused file was changed";
    // No write-ahead log was created, so the refused open did not switch the file's journal mode
    // or write through one.
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  }
}

// New files and this store's own, older or current, open.
TEST_F(StorageTest, NewAndOwnFilesOpen) {
  // These cover an empty file, a new database, a file cut short after one table, the layout before
  // indexes and versions, and the current version.
  const std::vector<std::string_view> made = {
      "",                                     // an empty file, as the start-up lock leaves it
      "PRAGMA user_version=0;",               // a new database
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL);",  // cut short
      kTablesOnly,                             // before the indexes and the version
      "PRAGMA user_version=1;",
  };
  for (std::string_view text : made) {
    SCOPED_TRACE(text);
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + end);
    // ofstream creates a zero-length file, as the start-up lock leaves it.
    if (text.empty()) {
      std::ofstream(path_).flush();
    } else {
      sql(text);
    }
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->save_project(make_project("p", "P")));
    // Every kind of file ends at the current schema version with all three indexes, including the
    // one that held only settings.
    EXPECT_EQ(count("PRAGMA user_version"), schema::kSchemaVersion);
    EXPECT_EQ(count(kCountIndexes), 3);
  }
}

TEST_F(StorageTest, RetentionDefaultsTo500AndRefusesOutOfRangeCounts) {
  auto store = open_store();
  EXPECT_EQ(store->retention().value_or(0), 500u);
  // The last value is the largest std::uint64_t, checking that the range test is not fooled by
  // wrap-around.
  for (std::uint64_t refused : {0ull, 49ull, 5001ull, 18446744073709551615ull}) {
    auto result = store->set_retention(refused);
    ASSERT_FALSE(result.has_value()) << refused;
    EXPECT_EQ(result.error(), "Keep between 50 and 5000 completed executions");
  }
  // Refusals write nothing, and the default of 500 is answered without being stored.
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 0);
  ASSERT_TRUE(store->set_retention(5000));
  EXPECT_EQ(store->retention().value_or(0), 5000u);
  ASSERT_TRUE(store->set_retention(50));
  EXPECT_EQ(store->retention().value_or(0), 50u);
  // Two sets leave one row, because the second replaces the first's value.
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
}

// Only a missing row means the default. A count that cannot be read fails
// the read and the prune, which deletes nothing and is owed to the next
// save; the user's next choice replaces the value.
TEST_F(StorageTest, ARetentionThatCannotBeReadDeletesNothing) {
  struct Case {
    std::string_view damage;
    std::string error;
    std::string_view mend;
  };
  // Text, real, negative and blob values each read as not a count. A renamed table instead fails
  // with SQLite's own message and is mended by renaming it back.
  const std::vector<Case> cases = {
      {"UPDATE settings SET value='many'", std::string(kUnreadableRetention), ""},
      {"UPDATE settings SET value=7.5", std::string(kUnreadableRetention), ""},
      {"UPDATE settings SET value=-3", std::string(kUnreadableRetention), ""},
      {"UPDATE settings SET value=X'01'", std::string(kUnreadableRetention), ""},
      {"ALTER TABLE settings RENAME TO kept_settings", "no such table: settings",
       "ALTER TABLE kept_settings RENAME TO settings"},
  };
  // Each case gets a fresh file, so the damage of one cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + end);
    auto store = open_store();
    // Fifty finished runs at a retention of 50 leave nothing for these saves to prune.
    ASSERT_TRUE(store->set_retention(kMinimumRetention));
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(store->save_run(sample_run("old-" + std::to_string(i), "success"_status, 100 + i)));
    }
    sql(c.damage);
    auto read = store->retention();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);

    // This is the 51st finished run. Its save succeeds even though the prune after it cannot read
    // the count.
    ASSERT_TRUE(store->save_run(sample_run("new", "failed"_status, 1000)));
    auto pruned = store->prune();
    ASSERT_FALSE(pruned.has_value());
    EXPECT_EQ(pruned.error(), c.error);
    EXPECT_EQ(finished_runs(), 51) << "a failed read of the count deleted runs";

    // With the table renamed, set_retention could not store a value, so the table is restored by
    // hand instead. A running run's save, which would not prune by itself, then makes the owed
    // prune.
    if (!c.mend.empty()) {
      sql(c.mend);
      // The owed prune is made at the next save, whatever its status.
      ASSERT_TRUE(store->save_run(sample_run("live", "running"_status, 2000)));
    } else {
      // Storing a fresh count replaces the unreadable value and prunes at once.
      ASSERT_TRUE(store->set_retention(kMinimumRetention));
    }
    // From 51 back to 50, removing old-0, which started first at 100.
    EXPECT_EQ(finished_runs(), 50);
    EXPECT_FALSE(store->run("old-0").value_or(std::nullopt).has_value());
    EXPECT_EQ(store->retention().value_or(0), kMinimumRetention);
  }
}

TEST_F(StorageTest, PruneKeepsTheNewestFinishedRunsAndEveryActiveRun) {
  auto store = open_store();
  // The active runs are the oldest of all: a prune blind to status would
  // take them first.
  const std::vector<models::RunStatus> active = {"queued"_status, "running"_status, "awaiting_confirmation"_status};
  // The active runs start at 1, 2 and 3, before every finished run.
  for (std::size_t i = 0; i < active.size(); ++i) {
    ASSERT_TRUE(store->save_run(sample_run("active-" + std::to_string(i), active[i], i + 1)));
  }
  const std::vector<models::RunStatus> finished = {"success"_status, "failed"_status, "cancelled"_status, "timed_out"_status,
                                             "interrupted"_status};
  // More than one batch of the prune beyond the 50 kept.
  for (int i = 0; i < 260; ++i) {
    ASSERT_TRUE(store->save_run(
        sample_run("finished-" + std::to_string(i), finished[i % finished.size()], 1000 + i)));
  }
  EXPECT_EQ(finished_runs(), 260);
  // Deletes 210 finished runs in batches.
  ASSERT_TRUE(store->set_retention(50));  // prunes at once

  EXPECT_EQ(finished_runs(), 50);
  // The 50 kept are the ones starting 1210 through 1259.
  EXPECT_EQ(count("SELECT min(started) FROM runs WHERE id LIKE 'finished-%'"), 1210);
  for (std::size_t i = 0; i < active.size(); ++i) {
    auto run = store->run("active-" + std::to_string(i));
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->has_value()) << "an active run was pruned";
  }
}

// The runs kept are those that ended last: a long run launched before many
// short ones is the newest when it ends, and is kept. A finished row
// without an end time counts from its start.
TEST_F(StorageTest, PruneKeepsTheRunsThatEndedLast) {
  auto store = open_store();
  // Each finished save below prunes, so the count never exceeds 50.
  ASSERT_TRUE(store->set_retention(kMinimumRetention));
  models::Run long_run = sample_run("long", "running"_status, 10);
  ASSERT_TRUE(store->save_run(long_run));
  // Short-i starts at 100+10i and ends 5 later. After 70 saves short-0 to short-19 are gone and
  // short-20 (ended 305) to short-69 (ended 795) remain.
  for (int i = 0; i < 70; ++i) {
    models::Run short_run = sample_run("short-" + std::to_string(i), "success"_status, 100 + 10 * i);
    short_run.ended_at = short_run.started_at + 5;
    ASSERT_TRUE(store->save_run(short_run));
  }
  EXPECT_EQ(finished_runs(), 50);
  EXPECT_TRUE(store->run("long").value_or(std::nullopt).has_value()) << "a live run was pruned";

  // Pins the clock so the transition stamps the long run's end at 5000.
  models::set_clock_for_testing([] { return std::uint64_t{5000}; });
  ASSERT_TRUE(long_run.transition("success"_status));
  // This makes 51 finished runs. The long run now ended last, so the prune drops short-20, the
  // earliest end at 305.
  ASSERT_TRUE(store->save_run(long_run));
  EXPECT_EQ(finished_runs(), 50);
  EXPECT_TRUE(store->run("long").value_or(std::nullopt).has_value()) << "the run that just ended was pruned";
  EXPECT_FALSE(store->run("short-20").value_or(std::nullopt).has_value());
  EXPECT_TRUE(store->run("short-21").value_or(std::nullopt).has_value());

  // No end time: its start (1000, after short-69 ended at 795) stands in.
  models::Run no_end = sample_run("no-end", "failed"_status, 1000);
  no_end.ended_at.reset();
  insert_raw_run(no_end);
  ASSERT_TRUE(store->prune());
  EXPECT_TRUE(store->run("no-end").value_or(std::nullopt).has_value());
  EXPECT_FALSE(store->run("short-21").value_or(std::nullopt).has_value());
}

// While a prune is held between two batches, another thread's calls are
// answered: the batches let the lock go. The prune then finishes its work.
TEST_F(StorageTest, APruneHeldBetweenBatchesLetsOtherCallsThrough) {
  auto store = open_store();
  // 350 finished runs starting at 1000 through 1349, within the default retention, so no save
  // prunes.
  for (int i = 0; i < 350; ++i) {
    ASSERT_TRUE(store->save_run(sample_run("finished-" + std::to_string(i), "success"_status, 1000 + i)));
  }
  int pauses = 0;
  // Outside the pause, so a call stuck behind a held lock is waited for
  // only after the prune goes on.
  std::future<Result<std::vector<models::Project>>> other;
  store->pause_between_prune_batches([&] {
    // Only the first pause does the work; later pauses return at once so the prune can go on.
    if (++pauses > 1) return;
    EXPECT_EQ(finished_runs(), 250) << "held after the first batch of 100";
    // Runs on another thread while the prune waits with the lock let go. If the lock were still
    // held, wait_for would time out.
    other = std::async(std::launch::async, [&store]() -> Result<std::vector<models::Project>> {
      if (auto saved = store->save_project(make_project("p1", "Kept")); !saved) return pass_on(saved);
      return store->projects();
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a save and a listing waited for the held prune";
  });
  // Lowering the count to 50 deletes 300 rows, three full batches of 100, and calls the pause
  // between batches.
  ASSERT_TRUE(store->set_retention(50));
  // valid() is true only if the pause ran at least once and started the other call.
  ASSERT_TRUE(other.valid()) << "the prune was never held between batches";
  auto projects = other.get();
  ASSERT_TRUE(projects.has_value()) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front().name, "Kept");
  EXPECT_EQ(pauses, 3) << "one pause after each full batch of 100";
  EXPECT_EQ(finished_runs(), 50);
  // The runs starting 1300 through 1349 are the 50 kept.
  EXPECT_EQ(count("SELECT min(started) FROM runs"), 1300);
}

TEST_F(StorageTest, CloseLeavesEverythingInTheDatabaseFileAndRefusesLaterCalls) {
  auto store = open_store();
  ASSERT_TRUE(store->save_project(make_project("p1", "One")));
  ASSERT_TRUE(store->set_retention(70));
  // Closing checkpoints the log into the file and removes it. Every later call answers kClosed
  // without touching the file.
  store->close();
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_EQ(store->save_project(make_project("p2", "Two")).error(), kClosed);
  EXPECT_EQ(store->projects().error(), kClosed);
  EXPECT_EQ(store->retention().error(), kClosed);
  // Read by a separate connection after close, this shows the data reached the database file
  // itself.
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT value FROM settings WHERE key='retention'"), 70);
}

TEST_F(StorageTest, OnlyASavedFinishedRunPrunes) {
  auto store = open_store();
  ASSERT_TRUE(store->set_retention(50));
  for (int i = 0; i < 50; ++i) {
    // Each save at the limit of 50 prunes nothing.
    ASSERT_TRUE(store->save_run(sample_run("old-" + std::to_string(i), "success"_status, 100 + i)));
  }
  // Planted raw, past the limit, so 51 finished runs are stored with no prune having run.
  insert_raw_run(sample_run("oldest", "success"_status, 1));
  models::Run run = sample_run("latest", "running"_status, 5000);
  // A running run's save prunes nothing, which is why 51 remain.
  ASSERT_TRUE(store->save_run(run));
  EXPECT_EQ(finished_runs(), 51) << "saving an active run pruned";

  // Pins the clock so the run's end lands at 9000, after every other.
  models::set_clock_for_testing([] { return std::uint64_t{9000}; });
  ASSERT_TRUE(run.transition("success"_status));
  // Now 52 finished runs. The prune drops the two earliest, oldest (start 1) and old-0 (start
  // 100).
  ASSERT_TRUE(store->save_run(run));
  EXPECT_EQ(finished_runs(), 50);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE id IN ('oldest','old-0')"), 0);
}

TEST_F(StorageTest, ResavingARunKeepsItsFirstStartedValue) {
  auto store = open_store();
  models::Run run = sample_run("run-1", "queued"_status, 1000);
  ASSERT_TRUE(store->save_run(run));
  run.started_at = 5;
  run.status = "preflighting"_status;
  ASSERT_TRUE(store->save_run(run));

  // The `started` column keeps 1000 from the first save, while the stored text carries 5, as the
  // equality below shows.
  EXPECT_EQ(count("SELECT started FROM runs WHERE id='run-1'"), 1000);
  auto stored = store->run("run-1");
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, run);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
}

TEST_F(StorageTest, RunAnswersNoneUntilSavedAndListFollowsTheQueryOrder) {
  auto store = open_store();
  auto missing = store->run("run-2");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // Saved in the order 10, 30, 20 with mixed statuses. kRecentRuns orders by `started` descending,
  // whatever the save order or status.
  ASSERT_TRUE(store->save_run(sample_run("run-1", "success"_status, 10)));
  ASSERT_TRUE(store->save_run(sample_run("run-2", "running"_status, 30)));
  ASSERT_TRUE(store->save_run(sample_run("run-3", "failed"_status, 20)));
  auto found = store->run("run-2");
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->status, "running"_status);

  auto listed = store->list(kRecentRuns);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  std::vector<std::string> ids;
  for (const auto& run : *listed) ids.push_back(run.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"run-2", "run-3", "run-1"}));
}

// Summaries are the listed runs as the page lists them: in the snapshot's
// order, output and events emptied, marked, and never older than the row.
TEST_F(StorageTest, SummariesFollowTheRowsThroughSavesAndPrunes) {
  auto store = open_store();
  ASSERT_TRUE(store->set_retention(kMinimumRetention));
  models::Run first = sample_run("run-1", "running"_status, 10);
  // Output and events are filled so the summaries must be shown to empty them.
  first.output = "secret-free but long output";
  first.details.output_events = {{5, "stdout", "long output"}};
  ASSERT_TRUE(store->save_run(first));
  ASSERT_TRUE(store->save_run(sample_run("run-2", "success"_status, 30)));
  // Each summary must parse as a Run, carry the outputOmitted marker, have empty output and
  // events, and keep the row's start time.
  const auto listing = [&](const std::function<bool(std::string_view)>& skip = nullptr) {
    auto summaries = store->recent_summaries(skip);
    EXPECT_TRUE(summaries.has_value()) << summaries.error();
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& summary : summaries.value_or(std::vector<RunSummary>{})) {
      auto run = models::Run::parse(summary.json);
      EXPECT_TRUE(run.has_value()) << summary.json;
      EXPECT_NE(summary.json.find(R"("outputOmitted":true)"), std::string::npos);
      if (!run) continue;
      EXPECT_EQ(run->output, "");
      EXPECT_TRUE(run->details.output_events.empty());
      EXPECT_EQ(run->started_at, summary.started_at);
      rows.emplace_back(summary.id, std::string(run->status.text()));
    }
    return rows;
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Ordered newest first: run-2 (30), then run-1 (10).
  EXPECT_EQ(listing(), (Rows{{"run-2", "success"}, {"run-1", "running"}}));

  // Saved again after it was listed: the next listing shows the new row.
  first.status = "failed"_status;
  first.ended_at = 40;
  ASSERT_TRUE(store->save_run(first));
  EXPECT_EQ(listing(), (Rows{{"run-2", "success"}, {"run-1", "failed"}}));
  // The skipped id is left out; the rest keep their order.
  EXPECT_EQ(listing([](std::string_view id) { return id == "run-2"; }), (Rows{{"run-1", "failed"}}));

  // Pruned rows leave the listing.
  for (int i = 0; i < static_cast<int>(kMinimumRetention); ++i) {
    ASSERT_TRUE(store->save_run(sample_run("new-" + std::to_string(i), "success"_status, 100 + i)));
  }
  const Rows after = listing();
  EXPECT_EQ(after.size(), kMinimumRetention);
  EXPECT_EQ(std::ranges::count_if(after, [](const auto& row) { return row.first.starts_with("run-"); }), 0);
}

// Whether a row is met by the first listing after the open (read in passes
// through a mapping) or by a later one (read by its id), its summary is the
// one summary_text makes of the stored text, byte for byte.
TEST_F(StorageTest, SummariesAreTheStoredTextsSummaryReadFirstOrLater) {
  // Output and events full of escaped quotes, backslashes, non-ASCII and control characters, plus
  // text that looks like the keys and delimiters around them. The name "output" matches a key
  // name. A summary cut from such text must still equal what summary_text makes of it.
  models::Run tricky = sample_run("tricky", "failed"_status, 50);
  tricky.output = "say \"hi\" \\ and \\\" then \",\"pid\":1,\"details\":{\"outputEvents\":[ \u00e9\u20ac\U0001F600 \x01\t\n"
                  "ends with a backslash \\";
  tricky.details.output_events = {{1, "stdout", "\"}],\"artifacts\":[\"output\""},
                                  {2, "stderr", "[stderr] \\\"outputOmitted\":true"}};
  tricky.name = "output";
  models::Run empty = sample_run("empty", "success"_status, 51);
  models::Run backslash = sample_run("backslash", "success"_status, 52);
  backslash.output = "C:\\";
  // Keys in another order, the output last but one.
  const std::string reordered =
      R"({"details":{"artifacts":[],"outputEvents":[{"text":"\"output\":\"","stream":"stdout","at":3}]},)"
      R"("memory":0,"cpu":1.5,"ports":[],"pid":null,"exitCode":null,"endedAt":null,"status":"success",)"
      R"("startedAt":53,"commit":"","branch":"","environment":"","category":"","cwd":"/tmp","command":"make",)"
      R"("name":"output","presetId":"p","projectName":"P","projectId":"p1","output":"late \"output\" \\","id":"reordered"})";
  // Unknown keys holding the known ones, around the output, and blanks.
  const std::string unknown =
      R"({ "id" : "unknown", "projectId":"p1","projectName":"P","presetId":"p","name":"n","command":"c","cwd":"/",)"
      R"("category":"","environment":"","branch":"","commit":"","startedAt":54,"status":"success",)"
      R"("extra": {"output": "kept", "outputEvents": [1]}, "output" : "a\"b" , "after":"\"pid\":2",)"
      R"( "ports":[],"cpu":0,"memory":0, "details" : { "outputEvents" : [ {"at":1,"stream":"stdout","text":"x"} ] ,"more":[]} })";
  // Both hand texts must be readable runs, so a mismatch below can only come from the summary.
  for (const std::string& text : {reordered, unknown}) ASSERT_TRUE(models::Run::parse(text).has_value()) << text;
  const std::vector<std::tuple<std::string, std::int64_t, std::string>> rows = {
      {"tricky", 50, tricky.serialize()},
      {"empty", 51, empty.serialize()},
      {"backslash", 52, backslash.serialize()},
      {"reordered", 53, reordered},
      {"unknown", 54, unknown},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  // Built in reverse because the rows start at 50 through 54 and the listing is newest first.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    auto summary = summary_text(std::get<2>(*it));
    ASSERT_TRUE(summary.has_value()) << summary.error();
    expected.emplace_back(std::get<0>(*it), *summary);
  }
  auto store = open_store();
  // The first listing keeps a summary of this row. That makes the rows inserted afterwards reach
  // the later, row-by-row reads by id.
  ASSERT_TRUE(store->save_run(sample_run("older", "success"_status, 10)));
  ASSERT_EQ(summaries_of(*store).size(), 1u);  // something kept: later rows are read by id
  insert_raw_rows(rows);
  auto later = summaries_of(*store);
  ASSERT_EQ(later.size(), rows.size() + 1);
  // Drops "older", which started at 10 and so lists last.
  later.pop_back();
  EXPECT_EQ(later, expected);

  // Dropping the store leaves the reopened one with nothing kept. Its first listing therefore
  // reads the same rows in passes through the mapping.
  store.reset();
  auto reopened = open_store();
  auto first = summaries_of(*reopened);
  ASSERT_EQ(first.size(), rows.size() + 1);
  first.pop_back();
  EXPECT_EQ(first, expected);
}

// The first listing reads a window of text at a time; over more rows than
// one window holds (the store's is 4 MiB) it still lists every row, in
// order, and a row that is no run object fails it wherever it stands.
TEST_F(StorageTest, FirstListingOverManyWindowsOfLongRows) {
  // Ten rows of at least 1 MiB of output each, more once escaped, together span more than one 4
  // MiB window.
  constexpr int kRows = 10;
  std::vector<std::tuple<std::string, std::int64_t, std::string>> rows;
  std::vector<std::pair<std::string, std::string>> expected;
  for (int index = 0; index < kRows; ++index) {
    models::Run run = sample_run(fmt::format("run-{:02}", index), "success"_status, 100 + index);
    while (run.output.size() < 1024 * 1024) run.output += fmt::format("line {} \"quoted\" \\ back\tslash\n", index);
    run.details.output_events = {{1, "stdout", run.output.substr(0, 4096)}};
    rows.emplace_back(run.id, static_cast<std::int64_t>(run.started_at), run.serialize());
    // Inserted at the front, so expected is in newest-first order like the listing.
    expected.emplace(expected.begin(), run.id, summary_text(std::get<2>(rows.back())).value_or(""));
  }
  auto store = open_store();
  insert_raw_rows(rows);
  EXPECT_EQ(summaries_of(*store), expected);

  // Far down the listing, beyond the first window.
  store.reset();
  // "[1]" is valid JSON, so the existing indexes accept it, but it is no object. With start 101 it
  // sorts near the end of the newest-first listing, beyond the first window.
  insert_raw_rows({{"not-an-object", 101, "[1]"}});
  auto reopened = open_store();
  auto listed = reopened->recent_summaries();
  ASSERT_FALSE(listed.has_value());
  // The listing fails with the same message summary_text gives for the text alone.
  EXPECT_EQ(listed.error(), summary_text("[1]").error());
}

TEST_F(StorageTest, ProjectsKeepTheirFirstSavePlace) {
  auto store = open_store();
  ASSERT_TRUE(store->save_project(make_project("a", "Alpha")));
  ASSERT_TRUE(store->save_project(make_project("b", "Beta")));
  // Changes the data of "a" but not its place; the row keeps the rowid of its first save.
  ASSERT_TRUE(store->save_project(make_project("a", "Alpha renamed")));
  ASSERT_TRUE(store->save_project(make_project("c", "Gamma")));
  ASSERT_TRUE(store->save_run(sample_run("run-a", "success"_status, 10)));

  auto projects = store->projects();
  ASSERT_TRUE(projects.has_value()) << projects.error();
  ASSERT_EQ(projects->size(), 3u);
  EXPECT_EQ((*projects)[0], make_project("a", "Alpha renamed"));
  EXPECT_EQ((*projects)[1].id, "b");
  EXPECT_EQ((*projects)[2].id, "c");

  // Removing an id that has no row still succeeds.
  EXPECT_TRUE(store->remove_project("no-such-project"));
  ASSERT_TRUE(store->remove_project("a"));
  projects = store->projects();
  ASSERT_TRUE(projects.has_value());
  ASSERT_EQ(projects->size(), 2u);
  EXPECT_EQ((*projects)[0].id, "b");
  // Removing a project leaves its runs in the runs table.
  EXPECT_TRUE(store->run("run-a").value_or(std::nullopt).has_value()) << "its runs must remain";
}

TEST_F(StorageTest, RecoveryInterruptsEveryRunLeftActive) {
  const std::vector<models::RunStatus> active = {"queued"_status, "preflighting"_status, "awaiting_confirmation"_status,
                                           "starting"_status, "running"_status};
  {
    auto store = open_store();
    for (const auto& status : active) {
      models::Run run = sample_run("run-" + std::string(models::text(status)), status, 1000);
      run.pid = 4242;
      run.ports = {3000, 5173};
      run.cpu = 12.5;
      run.memory = 1 << 20;
      run.details.revision = 4;
      run.details.failure = models::Failure{"old", "old", "old", "old"};
      ASSERT_TRUE(store->save_run(run));
    }
    models::Run done = sample_run("run-done", "success"_status, 900);
    done.ended_at = 950;
    done.pid = 1;  // left as stored: finished runs are not touched
    ASSERT_TRUE(store->save_run(done));
  }
  // Captured before the reopen, to show recovery does not rewrite a finished row.
  const std::string done_before = stored_data("run-done");

  // Pins the clock so the recovery's transition and end time are 777000.
  models::set_clock_for_testing([] { return std::uint64_t{777000}; });
  auto store = open_store();
  ASSERT_TRUE(store);
  for (const auto& status : active) {
    auto found = store->run("run-" + std::string(models::text(status)));
    ASSERT_TRUE(found.has_value() && found->has_value()) << status;
    const models::Run& run = **found;
    EXPECT_EQ(run.status, "interrupted"_status) << status;
    // Recovery adds one transition, taking the revision from 4 to 5.
    EXPECT_EQ(run.details.revision, 5u);
    EXPECT_EQ(run.details.transitions.back(), (models::Transition{"interrupted"_status, 777000}));
    EXPECT_EQ(run.details.failure,
              (models::Failure{"unexpected_termination",
                               "Execution was interrupted; completion could not be confirmed.",
                               "Exit code: None; signal: None",
                               "Check external processes and side effects before retrying."}));
    EXPECT_EQ(run.ended_at, 777000u);
    // 777000 minus the start of 1000.
    EXPECT_EQ(run.details.duration_ms, 776000u);
    // The process id and ports are cleared, while the last cpu and memory figures are kept.
    EXPECT_FALSE(run.pid.has_value());
    EXPECT_TRUE(run.ports.empty());
    EXPECT_EQ(run.cpu, 12.5);
    EXPECT_EQ(run.memory, 1u << 20);
  }
  EXPECT_EQ(stored_data("run-done"), done_before);
}

TEST_F(StorageTest, OlderFileWithoutTheIndexesOpensAndWorks) {
  sql(kTablesOnly);
  // Retention 50 with 55 finished runs (starts 100 through 154) and one left running, written
  // before any index existed.
  sql("INSERT INTO settings(key,value) VALUES ('retention',50)");
  for (int i = 0; i < 55; ++i) {
    insert_raw_run(sample_run("old-" + std::to_string(i), "success"_status, 100 + i));
  }
  insert_raw_run(sample_run("left-running", "running"_status, 1000));
  ASSERT_EQ(count(kCountIndexes), 0);

  // Opening builds the indexes and sets the version. Recovery turns left-running into a 56th
  // finished run, and the prune drops old-0 to old-5, leaving min(started) at 106.
  auto store = open_store();
  ASSERT_TRUE(store);
  EXPECT_EQ(count(kCountIndexes), 3);
  EXPECT_EQ(count("PRAGMA user_version"), schema::kSchemaVersion);
  auto recovered = store->run("left-running");
  ASSERT_TRUE(recovered.has_value() && recovered->has_value());
  EXPECT_EQ((*recovered)->status, "interrupted"_status);
  EXPECT_EQ(finished_runs(), 50);
  EXPECT_EQ(count("SELECT min(started) FROM runs"), 106);

  // A 51st finished run, so the save's prune drops old-6.
  ASSERT_TRUE(store->save_run(sample_run("new", "success"_status, 2000)));
  EXPECT_EQ(finished_runs(), 50);
  auto listed = store->list(kRecentRuns);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // The 50 rows are new (2000), left-running (1000) and old-54 down to old-7.
  ASSERT_EQ(listed->size(), 50u);
  EXPECT_EQ(listed->front().id, "new");
  EXPECT_EQ(listed->back().id, "old-7");
}

// The indexes change how SQLite finds the rows, never which: the store's
// recovery query, the prune's selection and the snapshot list answer on an
// indexed file what a full scan of the same file answers.
TEST_F(StorageTest, IndexedStatementsAnswerWhatAFullScanAnswers) {
  auto store = open_store();
  const std::vector<models::RunStatus> statuses = {"queued"_status,  "success"_status,   "preflighting"_status, "failed"_status,
                                             "running"_status, "cancelled"_status, "starting"_status,     "timed_out"_status,
                                             "interrupted"_status, "awaiting_confirmation"_status};
  for (int i = 0; i < 120; ++i) {
    // Start times out of insertion order, so rowid order tells nothing.
    const auto started = static_cast<std::uint64_t>((i * 37) % 120 * 10 + 5);
    // Because 7 shares no factor with 10, the statuses cycle through all ten, giving 60 finished
    // and 60 active runs.
    models::Run run = sample_run(fmt::format("run-{}", i), statuses[(i * 7) % 10], started);
    // End times in yet another order; every third finished run has none.
    if (!models::is_active(run.status) && i % 3 != 0) run.ended_at = started + (i * 53) % 1000;
    ASSERT_TRUE(store->save_run(run));
  }
  constexpr std::string_view kActive =
      "('queued','preflighting','awaiting_confirmation','starting','running')";
  struct Case {
    std::string query;  // "{}" stands where NOT INDEXED goes
    bool ordered;
    std::string_view index;
  };
  // The doubled braces survive the first format as "{}", leaving a place for the second.
  std::vector<Case> cases = {
      {fmt::format("SELECT id FROM runs {{}} WHERE json_extract(data, '$.status') IN {}", kActive),
       false, "runs_by_status"},
      {"SELECT id FROM runs {} ORDER BY started DESC LIMIT 500", true, "runs_by_start"},
  };
  constexpr std::string_view kEnded = "coalesce(json_extract(data,'$.endedAt'),started)";
  // There are 60 finished runs. The offsets cover the retention bound of 50, each side of the last
  // row (59, 60, 61), and far past the end.
  for (int offset : {0, 1, 50, 59, 60, 61, 500}) {
    cases.push_back({fmt::format("SELECT id FROM runs {{}} WHERE json_extract(data,'$.status') NOT "
                                 "IN {} ORDER BY {} DESC LIMIT -1 OFFSET {}",
                                 kActive, kEnded, offset),
                     true, "runs_by_end"});
  }
  for (const Case& c : cases) {
    const std::string indexed = fmt::format(fmt::runtime(c.query), "");
    // NOT INDEXED forces a full scan of the table, giving the answer to compare against.
    const std::string scanned = fmt::format(fmt::runtime(c.query), "NOT INDEXED");
    std::string plan;
    // Column 3 of EXPLAIN QUERY PLAN holds each step's description.
    for (const auto& line : texts("EXPLAIN QUERY PLAN " + indexed, 3)) plan += line + "; ";
    EXPECT_NE(plan.find("INDEX " + std::string(c.index)), std::string::npos) << indexed << "\n" << plan;
    // No temporary B-tree means the index alone yields the order, without a separate sort.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << indexed << "\n" << plan;
    auto with_index = texts(indexed);
    auto without = texts(scanned);
    // The status query has no ORDER BY, so only the sets of ids are compared.
    if (!c.ordered) {
      std::ranges::sort(with_index);
      std::ranges::sort(without);
    }
    EXPECT_EQ(with_index, without) << indexed;
  }

  // The survivors by full scan: every row except the finished ones past the 50 that ended last.
  auto expected = texts(fmt::format(
      "SELECT id FROM runs NOT INDEXED WHERE id NOT IN (SELECT id FROM runs NOT INDEXED WHERE "
      "json_extract(data,'$.status') NOT IN {} ORDER BY {} DESC LIMIT -1 OFFSET 50) ORDER "
      "BY id",
      kActive, kEnded));
  // Lowering to 50 deletes 10 finished runs. What remains must be exactly that set.
  ASSERT_TRUE(store->set_retention(50));
  EXPECT_EQ(texts("SELECT id FROM runs ORDER BY id"), expected);
}

TEST_F(StorageTest, RunRowThatIsNotJsonStopsTheOpen) {
  // Only a file from before the indexes can hold such a row: SQLite refuses
  // to index one.
  sql(kTablesOnly);
  sql("INSERT INTO runs(id,started,data) VALUES ('broken',1,'not json')");
  auto store = Storage::open(path_, execution::failure);
  ASSERT_FALSE(store.has_value());
  // The message comes from SQLite's JSON functions while the open builds the status indexes.
  EXPECT_EQ(store.error(), "malformed JSON");
}

// A project row the reader cannot make a project is named with the reader's
// message and left as it is; a row that only lacks keys another build may
// not write is read with their defaults; everything else goes on.
TEST_F(StorageTest, UnreadableProjectRowsAreNamedAndKept) {
  { ASSERT_TRUE(open_store()); }
  // The store was opened and dropped first, so the tables and indexes exist before the rows below
  // are written raw.
  models::Project older = make_project("older", "Older");
  older.env_files = {".env"};
  older.favorite = true;
  // The rows are: first, a valid row; bp, which lacks its name; older, stripped of envFiles and
  // favorite; text, which is not JSON; and last, a valid row.
  sql("INSERT INTO projects(id,data) VALUES ('first','" + make_project("first", "First").serialize() +
      "'), ('bp','{\"id\":\"bp\"}'), ('older', json_remove(json_remove('" + older.serialize() +
      "','$.envFiles'),'$.favorite')), ('text','not json'), ('last','" +
      make_project("last", "Last").serialize() + "')");
  models::Project action_without_env = make_project("no-env", "No env");
  models::Preset build;
  build.id = "a";
  build.name = "Build";
  build.command = "make";
  action_without_env.commands.push_back(build);
  // Removing a preset's env makes the row unreadable, unlike the project-level keys removed from
  // older.
  sql("INSERT INTO projects(id,data) VALUES ('no-env', json_remove('" + action_without_env.serialize() +
      "','$.commands[0].env'))");
  const auto row_of = [&](std::string_view id) {
    return texts(fmt::format("SELECT data FROM projects WHERE id='{}'", id));
  };
  const auto bp_before = row_of("bp");

  auto store = open_store();
  auto rows = store->project_rows();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  std::vector<std::string> ids;
  for (const auto& project : rows->projects) ids.push_back(project.id);
  // The readable rows come in insertion order; unreadable ones drop out of this list without
  // stopping it.
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "older", "last"}));
  models::Project read_older = older;
  read_older.env_files.clear();
  read_older.favorite = false;
  // Keys another build may not write are read with their defaults: no env files and not a
  // favorite.
  EXPECT_EQ(rows->projects[1], read_older);
  EXPECT_EQ(rows->unreadable,
            (std::vector<models::UnreadableProject>{
                {"bp", "missing field `name` at line 1 column 11"},
                {"text", models::Project::parse_stored("not json").error()},
                {"no-env", models::Project::parse_stored(row_of("no-env").at(0)).error()},
            }));
  EXPECT_NE(rows->unreadable[2].reason.find("missing field `env`"), std::string::npos);
  // projects() answers exactly the readable part of project_rows().
  EXPECT_EQ(store->projects().value_or(std::vector<models::Project>{}), rows->projects);

  // Saving other projects, old and new, leaves the unreadable rows alone.
  ASSERT_TRUE(store->save_project(make_project("older", "Older renamed")));
  ASSERT_TRUE(store->save_project(make_project("new", "New")));
  // Saving other ids, an existing readable one and a new one, leaves the unreadable row's bytes
  // untouched.
  EXPECT_EQ(row_of("bp"), bp_before);
  // A save of an unreadable row's id would write over it: refused.
  auto over = store->save_project(make_project("bp", "Replacement"));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), unreadable_project_kept("bp", "missing field `name` at line 1 column 11"));
  EXPECT_EQ(row_of("bp"), bp_before);
  // Its removal is the user's own choice, and goes through.
  ASSERT_TRUE(store->remove_project("bp"));
  EXPECT_TRUE(row_of("bp").empty());
  ASSERT_TRUE(store->save_project(make_project("bp", "Replacement")));
  // The rows are first, older, last, new and the replacement bp.
  EXPECT_EQ(store->projects().value_or(std::vector<models::Project>{}).size(), 5u);
}

TEST_F(StorageTest, FailedUpsertIsTheSavesError) {
  auto store = open_store();
  // The trigger aborts every insert, so the upsert itself fails.
  sql("CREATE TRIGGER refuse_runs BEFORE INSERT ON runs BEGIN SELECT RAISE(ABORT, 'runs are "
      "read-only'); END;");
  auto saved = store->save_run(sample_run("run-1", "success"_status, 1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "runs are read-only");
}

// Once the row is written the save succeeds; the prune that failed after it
// is owed and made at the next save, whatever that run's status.
TEST_F(StorageTest, FailedPruneAfterACommittedSaveIsRetriedAtTheNextSave) {
  auto store = open_store();
  ASSERT_TRUE(store->set_retention(50));
  // Fifty runs at retention 50, so nothing is pruned before the trigger goes in.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(store->save_run(sample_run("old-" + std::to_string(i), "success"_status, 100 + i)));
  }
  // From here on any DELETE on runs aborts, so every prune that needs to delete fails.
  sql("CREATE TRIGGER keep_runs BEFORE DELETE ON runs BEGIN SELECT RAISE(ABORT, 'deletes are "
      "blocked'); END;");

  // The row commits, so the save answers success even though its prune fails. That prune is now
  // owed.
  auto saved = store->save_run(sample_run("new", "failed"_status, 1000));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(store->run("new").value_or(std::nullopt).has_value());
  EXPECT_EQ(finished_runs(), 51);
  // Only 51 finished runs, so at 60 the prune has nothing to delete and succeeds.
  EXPECT_TRUE(store->set_retention(60)) << "nothing lies beyond 60";
  EXPECT_EQ(store->retention().value_or(0), 60u);
  // A change of the retention answers its prune's failure; the count stays.
  auto lowered = store->set_retention(50);
  ASSERT_FALSE(lowered.has_value());
  EXPECT_EQ(lowered.error(), "deletes are blocked");
  EXPECT_EQ(store->retention().value_or(0), 50u);

  auto pruned = store->prune();
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(pruned.error(), "deletes are blocked");

  sql("DROP TRIGGER keep_runs");
  // A running run's save does not prune by itself; the prune here is the owed one.
  ASSERT_TRUE(store->save_run(sample_run("live", "running"_status, 2000)));
  EXPECT_EQ(finished_runs(), 50) << "the owed prune was not retried";
  EXPECT_FALSE(store->run("old-0").value_or(std::nullopt).has_value());
  EXPECT_TRUE(store->run("live").value_or(std::nullopt).has_value());
}

TEST_F(StorageTest, ServesCallersOnManyThreads) {
  auto store = open_store();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each save 25 runs, half running, so the store's mutex must serve interleaved
    // saves, reads and listings.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string id = "run-" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(store->save_run(sample_run(id, i % 2 ? "success"_status : "running"_status, i)));
        EXPECT_TRUE(store->run(id).value_or(std::nullopt).has_value());
        EXPECT_TRUE(store->list(kRecentRuns).has_value());
      }
    });
  }
  // Clearing the vector joins every jthread before the count is read.
  threads.clear();
  // 100 rows, because the default retention of 500 deletes none.
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 100);
}

}  // namespace
}  // namespace torvane::storage
