// The store at the limits retention allows, with rows shaped like real ones
// (about 135 KB each). Two figures, each a ratio of medians of interleaved
// rounds measured in this one run:
// - a finished run's final save (its upsert and the prune after it) at 5000
//   stored runs against the same at 50 (goal: within 1.5);
// - start-up over 5000 stored runs, three of them left active (opening the
//   store with its recovery and prune, the Runner, the first snapshot reply's
//   JSON text, in a fresh process each time), against the sqlite3 program
//   reading the 500 newest rows of the same file (goal: within 2).
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire.hpp"
#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/runner.hpp"
#include "storage/sqlite.hpp"
#include "storage/storage.hpp"
#include "support/capture.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

extern char** environ;

namespace {

using namespace torvane;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kSavesPerRound = 10;
constexpr int kLeftActive = 3;

void check(const Result<void>& done) {
  if (!done) throw std::runtime_error(done.error());
}

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Writes `count` finished runs (the oldest first) in one transaction through
// a second connection, far faster than a save and a prune for each.
void fill(const std::filesystem::path& database, int count, int first_seed) {
  auto connection = storage::sqlite::open(database.string());
  if (!connection) throw std::runtime_error(connection.error());
  sqlite3* raw = connection->get();
  check(storage::sqlite::execute_batch(raw, "BEGIN"));
  for (int index = 0; index < count; ++index) {
    const models::Run run = models::testing::stored_sample_run(first_seed + index, "/tmp/demo");
    auto statement =
        storage::sqlite::prepare(raw, "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3)");
    if (!statement) throw std::runtime_error(statement.error());
    check(storage::sqlite::bind(raw, statement->get(), 1, run.id));
    check(storage::sqlite::bind(raw, statement->get(), 2,
                                static_cast<std::int64_t>(run.started_at)));
    check(storage::sqlite::bind(raw, statement->get(), 3, run.serialize()));
    check(storage::sqlite::run_to_end(raw, statement->get()));
  }
  check(storage::sqlite::execute_batch(raw, "COMMIT"));
}

// A store holding `count` finished runs with retention `count`, so every
// further finished run's save prunes one.
struct FullStore {
  support::testing::TemporaryDirectory folder;
  std::shared_ptr<storage::Storage> storage;
  int next_seed;

  explicit FullStore(int count) : next_seed(count) {
    auto opened = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
    if (!opened) throw std::runtime_error(opened.error());
    storage = *opened;
    check(storage->set_retention(static_cast<std::uint64_t>(count)));
    fill(folder / "torvane.sqlite", count, 0);
  }

  // The road's last save: the run was stored while it ran, then finishes.
  double final_save() {
    models::Run run = models::testing::stored_sample_run(next_seed++, "/tmp/demo");
    run.status = "running"_status;
    check(storage->save_run(run));
    run.status = "success"_status;
    return seconds_of([&] { check(storage->save_run(run)); });
  }
};

// 5000 stored runs, the newest three left active by an earlier process; each
// start-up marks them interrupted, so they are put back before the next.
struct StartUp {
  support::testing::TemporaryDirectory folder;
  std::filesystem::path database = folder / "torvane.sqlite";
  std::vector<models::Run> left_active;

  StartUp() {
    {
      auto opened = storage::Storage::open(database, execution::failure);
      if (!opened) throw std::runtime_error(opened.error());
      check((*opened)->set_retention(storage::kMaximumRetention));
    }
    fill(database, static_cast<int>(storage::kMaximumRetention) - kLeftActive, 0);
    for (int index = 0; index < kLeftActive; ++index) {
      models::Run run = models::testing::stored_sample_run(100000 + index, "/tmp/demo");
      run.status = "running"_status;
      run.ended_at.reset();
      run.exit_code.reset();
      left_active.push_back(std::move(run));
    }
  }

  void leave_active() {
    auto connection = storage::sqlite::open(database.string());
    if (!connection) throw std::runtime_error(connection.error());
    for (const models::Run& run : left_active) {
      auto statement = storage::sqlite::prepare(
          connection->get(),
          "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3) ON CONFLICT(id) DO UPDATE SET "
          "data=excluded.data");
      if (!statement) throw std::runtime_error(statement.error());
      check(storage::sqlite::bind(connection->get(), statement->get(), 1, run.id));
      check(storage::sqlite::bind(connection->get(), statement->get(), 2,
                                  static_cast<std::int64_t>(run.started_at)));
      check(storage::sqlite::bind(connection->get(), statement->get(), 3, run.serialize()));
      check(storage::sqlite::run_to_end(connection->get(), statement->get()));
    }
  }

  // One start-up in a fresh process, as the app's own start is: its heap
  // holds nothing yet. Figures come back in microseconds.
  // `whole`: the snapshot as it was before replies carried summaries (every
  // run parsed and written again, output and all), for comparison.
  double start(bool whole = false) {
    leave_active();
    auto child = support::capture("/proc/self/exe",
                                  {whole ? "--start-up-whole" : "--start-up", database.string()});
    if (!child || !child->status.success()) throw std::runtime_error("start-up failed");
    std::vector<double> parts;
    const char* at = child->output.data();
    const char* end = at + child->output.size();
    while (at < end) {
      std::uint64_t micros = 0;
      auto [next, error] = std::from_chars(at, end, micros);
      if (error != std::errc()) break;
      parts.push_back(static_cast<double>(micros) / 1e6);
      at = next + 1;
    }
    if (parts.size() != 3) throw std::runtime_error("start-up answered " + child->output);
    if (!whole) {
      opens.push_back(parts[0]);
      snapshots.push_back(parts[1]);
      replies.push_back(parts[2]);
    }
    return parts[0] + parts[1] + parts[2];
  }
  // The parts of each start: the store's open (recovery, prune) with the
  // Runner, the snapshot's records, the reply's text.
  std::vector<double> opens;
  std::vector<double> snapshots;
  std::vector<double> replies;

  // sqlite3 -readonly FILE "SELECT data ... LIMIT 500" > /dev/null
  double sqlite_cli() const {
    const std::string file = database.string();
    std::vector<std::string> words = {"sqlite3", "-readonly", file,
                                      std::string(storage::kRecentRuns.text())};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const double taken = seconds_of([&] {
      if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("sqlite3 could not be started");
      }
      ::waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("sqlite3 failed (install the Debian package sqlite3)");
    }
    return taken;
  }
};

// The child's side of StartUp::start: open, snapshot, reply text (the
// snapshot command's, or with `whole` the records' own).
int start_up_once(const std::filesystem::path& database, bool whole) {
  const auto begin = Clock::now();
  auto opened = storage::Storage::open(database, execution::failure);
  if (!opened) throw std::runtime_error(opened.error());
  auto runner = runner::Runner::create(*opened, [](const models::Run&) {});
  const auto open_done = Clock::now();
  std::string reply;
  Clock::time_point listed;
  if (whole) {
    auto snapshot = runner->snapshot();
    if (!snapshot) throw std::runtime_error(snapshot.error());
    if (snapshot->runs.size() != 500) throw std::runtime_error("snapshot is not 500 runs");
    listed = Clock::now();
    reply = snapshot->serialize();
  } else {
    auto snapshot = runner->snapshot_summary();
    if (!snapshot) throw std::runtime_error(snapshot.error());
    if (snapshot->runs.size() != 500) throw std::runtime_error("snapshot is not 500 runs");
    listed = Clock::now();
    reply = app::snapshot_json(*snapshot);
  }
  const auto end = Clock::now();
  if (reply.empty()) throw std::runtime_error("empty reply");
  auto micros = [](Clock::duration span) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  };
  const std::string line =
      micros(open_done - begin) + " " + micros(listed - open_done) + " " + micros(end - listed) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--start-up") return start_up_once(argv[2], false);
  if (argc == 3 && std::string_view(argv[1]) == "--start-up-whole") return start_up_once(argv[2], true);

  std::printf("store bench: rows of %zu bytes\n",
              models::testing::stored_sample_run(0, "/tmp/demo").serialize().size());

  FullStore small(static_cast<int>(storage::kMinimumRetention));
  FullStore large(static_cast<int>(storage::kMaximumRetention));
  std::vector<double> at_small;
  std::vector<double> at_large;
  for (int round = 0; round < kRounds; ++round) {
    for (int save = 0; save < kSavesPerRound; ++save) {
      at_small.push_back(small.final_save());
      at_large.push_back(large.final_save());
    }
  }
  const double small_save = median(at_small);
  const double large_save = median(at_large);
  std::printf("final save + prune: %.2f ms at 50 stored runs, %.2f ms at 5000\n",
              small_save * 1e3, large_save * 1e3);
  std::printf("save + prune at 5000 / at 50: %.2f (goal: within 1.5)\n", large_save / small_save);

  StartUp startup;
  std::vector<double> starts;
  std::vector<double> reads;
  std::vector<double> whole_starts;
  for (int round = 0; round < kRounds; ++round) {
    reads.push_back(startup.sqlite_cli());
    starts.push_back(startup.start());
    whole_starts.push_back(startup.start(true));
  }
  const double start = median(starts);
  const double read = median(reads);
  std::printf("start-up to the first snapshot: %.1f ms; sqlite3 reading the 500 newest: %.1f ms\n",
              start * 1e3, read * 1e3);
  std::printf("  of which opening the store: %.1f ms, the snapshot: %.1f ms, its reply text: %.1f ms\n",
              median(startup.opens) * 1e3, median(startup.snapshots) * 1e3,
              median(startup.replies) * 1e3);
  std::printf("start-up over 5000 runs / sqlite3 read of 500: %.2f (goal: within 2)\n",
              start / read);
  std::printf("  with whole runs in the reply, as before: %.1f ms, %.2f x the sqlite3 read\n",
              median(whole_starts) * 1e3, median(whole_starts) / read);
  return 0;
}
