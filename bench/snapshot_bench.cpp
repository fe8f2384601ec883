// The snapshot command runs on the window's thread, so the window waits for
// it. This measures it on a full history (500 finished runs shaped like real
// ones: 64 KiB of output and its events, about 135 KB a row) through the
// command body plus the reply's JSON text, beside SQLite's own read of the
// same rows in the same run, and prints the ratio. Beside it, the first
// snapshot after start-up (no summaries kept yet) over the window's two
// histories, 500 runs of 2 KB and of 1 MiB of output, and their ratio.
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
#include "history_run.hpp"
#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/output_log.hpp"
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

// The window's history: one project, 500 finished runs of `output_bytes`.
struct WindowHistory {
  support::testing::TemporaryDirectory folder;  // dropped last, after the store
  std::filesystem::path database = folder / "torvane.sqlite";

  explicit WindowHistory(std::size_t output_bytes) {
    auto opened = storage::Storage::open(database, execution::failure);
    if (!opened) throw std::runtime_error(opened.error());
    models::Project project;
    project.id = "project-1";
    project.name = "Demo";
    project.path = folder.path();
    if (auto saved = (*opened)->save_project(project); !saved) throw std::runtime_error(saved.error());
    const std::uint64_t now = models::now();
    for (int index = 0; index < kRuns; ++index) {
      const models::Run run = bench::history_run(index, output_bytes, project, now);
      if (auto saved = (*opened)->save_run(run); !saved) throw std::runtime_error(saved.error());
    }
    (*opened)->close();
  }
};

// Built on first use, so a filter that leaves them out does not pay for
// writing 0.6 GB.
WindowHistory& small_history() {
  static WindowHistory shared(2000);
  return shared;
}
WindowHistory& full_history() {
  static WindowHistory shared(runner::kOutputLimit);
  return shared;
}

// The first snapshot command after start-up: the store and the Runner are
// opened afresh for each iteration (not timed), so nothing is kept yet.
void ColdSnapshot(benchmark::State& state, WindowHistory& history) {
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = storage::Storage::open(history.database, execution::failure);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    auto runner = runner::Runner::create(*opened, [](const models::Run&) {});
    state.ResumeTiming();
    auto snapshot = runner->snapshot_summary();
    if (!snapshot || snapshot->runs.size() != kRuns) {
      state.SkipWithError("snapshot failed");
      return;
    }
    std::string reply = app::snapshot_json(*snapshot);
    benchmark::DoNotOptimize(reply.data());
    state.PauseTiming();
    snapshot.value().runs.clear();
    runner.reset();
    opened->reset();
    state.ResumeTiming();
  }
}
void ColdSnapshotSmallHistory(benchmark::State& state) { ColdSnapshot(state, small_history()); }
void ColdSnapshotFullHistory(benchmark::State& state) { ColdSnapshot(state, full_history()); }

BENCHMARK(SnapshotCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(SnapshotSummaryCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryOfStoredRows)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdSnapshotSmallHistory)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(ColdSnapshotFullHistory)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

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
  const auto cold_small = reporter.times.find("ColdSnapshotSmallHistory");
  const auto cold_full = reporter.times.find("ColdSnapshotFullHistory");
  if (cold_small != reporter.times.end() && cold_full != reporter.times.end() && cold_small->second > 0) {
    std::printf("first snapshot after start-up, 500 runs of 1 MiB / of 2 KB: %.2f (%.1f ms / %.1f ms)\n",
                cold_full->second / cold_small->second, cold_full->second, cold_small->second);
  }
  benchmark::Shutdown();
  return 0;
}
