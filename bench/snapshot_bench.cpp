// The snapshot command runs on the window's thread, so the window waits for
// it. This measures it on a full history (500 finished runs shaped like real
// ones: 64 KiB of output and its events, about 135 KB a row) through the
// command body plus the reply's JSON text, beside SQLite's own read of the
// same rows in the same run, and prints the ratio.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "app/wire.hpp"
#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace {

using namespace torvane;

constexpr int kRuns = 500;

struct History {
  support::testing::TemporaryDirectory folder;  // dropped last, after the store
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<runner::Runner> runner;

  History() {
    auto opened = storage::Storage::open(database(), execution::failure);
    if (!opened) throw std::runtime_error(opened.error());
    storage = *opened;
    for (int index = 0; index < kRuns; ++index) {
      const models::Run run = models::testing::stored_sample_run(index, folder.path());
      if (auto saved = storage->save_run(run); !saved) throw std::runtime_error(saved.error());
    }
    runner = runner::Runner::create(storage, [](const models::Run&) {});
  }
  std::filesystem::path database() const { return folder / "torvane.sqlite"; }
};

History& history() {
  static History shared;
  return shared;
}

void SnapshotCommand(benchmark::State& state) {
  auto& runner = *history().runner;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto snapshot = runner.snapshot();
    if (!snapshot || snapshot->runs.size() != kRuns) {
      state.SkipWithError("snapshot failed");
      return;
    }
    std::string reply = snapshot->serialize();
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The snapshot command as it answers now: run summaries, no output.
void SnapshotSummaryCommand(benchmark::State& state) {
  auto& runner = *history().runner;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto snapshot = runner.snapshot_summary();
    if (!snapshot || snapshot->runs.size() != kRuns) {
      state.SkipWithError("snapshot failed");
      return;
    }
    std::string reply = app::snapshot_json(*snapshot);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The summaries of rows read cold, as the first snapshot after start-up
// finds them: each row's text walked for its output and events.
void SummaryOfStoredRows(benchmark::State& state) {
  std::vector<std::string> rows;
  auto listed = history().storage->list(storage::kRecentRuns);
  if (!listed) {
    state.SkipWithError("list failed");
    return;
  }
  for (const auto& run : *listed) rows.push_back(run.serialize());
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& row : rows) total += storage::summary_text(row)->size();
    benchmark::DoNotOptimize(total);
  }
}

void SqliteRead(benchmark::State& state) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(history().database().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError("open failed");
    return;
  }
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(connection, "SELECT data FROM runs ORDER BY started DESC LIMIT 500", -1,
                     &statement, nullptr);
  for (auto _ : state) {
    std::size_t total = 0;
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      benchmark::DoNotOptimize(text);
      total += static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
      ++rows;
    }
    sqlite3_reset(statement);
    if (rows != kRuns) {
      state.SkipWithError("wrong row count");
      break;
    }
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(statement);
  sqlite3_close(connection);
}

BENCHMARK(SnapshotCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(SnapshotSummaryCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryOfStoredRows)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration for the ratio: the median
// of the repetitions when they were asked for (the machine is shared and
// noisy), else the single run's mean.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && !medians.contains(run.run_name.function_name)) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians.insert(run.run_name.function_name);
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  history();  // built once, outside the measurements
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto command = reporter.times.find("SnapshotCommand");
  const auto sqlite = reporter.times.find("SqliteRead");
  const auto summary = reporter.times.find("SnapshotSummaryCommand");
  if (command != reporter.times.end() && sqlite != reporter.times.end() && sqlite->second > 0) {
    std::printf("snapshot with whole runs, as before / sqlite read: %.2f\n", command->second / sqlite->second);
  }
  if (summary != reporter.times.end() && sqlite != reporter.times.end() && sqlite->second > 0) {
    std::printf("snapshot as the page gets it / sqlite read: %.2f (goal: within 2)\n",
                summary->second / sqlite->second);
  }
  benchmark::Shutdown();
  return 0;
}
