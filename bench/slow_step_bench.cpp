// Whether one run's slow step holds up the others: while a run prints a
// line every 50 ms and a thread takes the page's snapshot again and again,
// another run is confirmed whose expected artifact is a `dist/` of many
// small files (the launch backs it up), and then ends (its end walks the
// same folder to verify it). Prints, for the launch and for the end, the
// slowest snapshot and the longest gap between the printing run's pushes,
// beside the files copied and walked and the snapshots taken.
//
// Usage: slow_step_bench [files]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench_input.hpp"
#include "execution/failure.hpp"
#include "execution/launch_path.hpp"
#include "models/run_state.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using namespace torvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The printing run's pushes and the other run's end, as they come.
struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  std::string printer_id;
  std::string slow_id;
  std::optional<Clock::time_point> last_print;
  Clock::duration longest_gap{};
  std::uint64_t prints = 0;
  bool slow_finished = false;

  void on_push(const models::Run& run) {
    {
      std::lock_guard lock(mutex);
      const auto now = Clock::now();
      if (run.id == printer_id && run.status == "running"_status) {
        if (last_print) longest_gap = std::max(longest_gap, now - *last_print);
        last_print = now;
        ++prints;
      }
      if (run.id == slow_id && !models::is_active(run.status)) slow_finished = true;
    }
    changed.notify_all();
  }

  // Starts a new window of measurement.
  void reset() {
    std::lock_guard lock(mutex);
    longest_gap = {};
  }

  // Waits for `count` more pushes of the printing run, so a gap that is
  // still open when the slow step ends is measured too.
  void await_prints(std::uint64_t count) {
    std::unique_lock lock(mutex);
    const std::uint64_t until = prints + count;
    changed.wait(lock, [&] { return prints >= until; });
  }
};

// Takes snapshots back to back and keeps the slowest of a window.
class Snapshots {
 public:
  explicit Snapshots(runner::Runner& runner)
      : thread_([this, &runner](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto start = Clock::now();
            auto taken = runner.snapshot_summary();
            const auto took = Clock::now() - start;
            if (!taken) std::fprintf(stderr, "snapshot failed: %s\n", taken.error().c_str());
            std::lock_guard lock(mutex_);
            slowest_ = std::max(slowest_, took);
            ++taken_;
            std::this_thread::sleep_for(20ms);
          }
        }) {}

  // The slowest of the window and how many were taken; starts a new one.
  std::pair<Clock::duration, std::uint64_t> take_window() {
    std::lock_guard lock(mutex_);
    return {std::exchange(slowest_, {}), std::exchange(taken_, 0)};
  }

 private:
  std::mutex mutex_;
  Clock::duration slowest_{};
  std::uint64_t taken_ = 0;
  std::jthread thread_;
};

models::Preset action(std::string id, std::string command) {
  models::Preset preset;
  preset.id = std::move(id);
  preset.name = preset.id;
  preset.command = std::move(command);
  preset.category = "Development";
  preset.environment = "local";
  preset.policy.concurrency = "parallel";
  return preset;
}

models::Run launched(runner::Runner& runner, const std::string& preset_id) {
  auto prepared = runner.prepare("bench-project", preset_id, std::nullopt);
  if (!prepared || prepared->status != "awaiting_confirmation"_status) {
    std::fprintf(stderr, "prepare of %s failed\n", preset_id.c_str());
    std::exit(1);
  }
  auto confirmed = runner.confirm(prepared->id, "run", true);
  if (!confirmed || confirmed->status != "running"_status) {
    std::fprintf(stderr, "confirm of %s failed: %s\n", preset_id.c_str(),
                 confirmed ? (confirmed->details.failure ? confirmed->details.failure->evidence.c_str() : "")
                           : confirmed.error().c_str());
    std::exit(1);
  }
  return *confirmed;
}

void report(const char* step, Watch& watch, Snapshots& snapshots) {
  watch.await_prints(3);
  const auto [slowest, taken] = snapshots.take_window();
  Clock::duration gap;
  {
    std::lock_guard lock(watch.mutex);
    gap = watch.longest_gap;
  }
  std::printf("%s: slowest snapshot %.3f s (goal 0.3 s, %llu taken), longest output gap %.3f s (goal 0.5 s)\n",
              step, seconds(slowest), static_cast<unsigned long long>(taken), seconds(gap));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = bench::argument(argc, argv, 1, 20000);
  ::setenv("SHELL", "/bin/sh", 1);
  (void)execution::execution_path();

  const support::testing::TemporaryDirectory folder;
  const auto project_folder = folder / "project";
  std::filesystem::create_directories(project_folder / "dist");
  for (std::size_t file = 0; file < files; ++file) {
    std::ofstream(project_folder / "dist" / ("chunk-" + std::to_string(file) + ".js")) << "export default 1;\n";
  }
  auto storage = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!storage) return 1;

  models::Preset slow = action("build", "sleep 1");
  slow.policy.expected_artifacts = {"dist"};
  models::Project project;
  project.id = "bench-project";
  project.name = "Bench";
  project.path = project_folder.string();
  project.commands = {action("print", "while :; do echo tick; sleep 0.05; done"), slow};
  if (!(*storage)->save_project(project)) return 1;

  auto watch = std::make_shared<Watch>();
  auto runner = runner::Runner::create(*storage, [watch](const models::Run& run) { watch->on_push(run); });
  runner->set_integration_source([](std::string_view) { return std::nullopt; });

  const models::Run printer = launched(*runner, "print");
  {
    std::lock_guard lock(watch->mutex);
    watch->printer_id = printer.id;
  }
  Snapshots snapshots(*runner);
  watch->await_prints(5);
  (void)snapshots.take_window();
  watch->reset();

  // The launch, with its backup of the whole folder.
  auto prepared = runner->prepare("bench-project", "build", std::nullopt);
  if (!prepared) return 1;
  {
    std::lock_guard lock(watch->mutex);
    watch->slow_id = prepared->id;
  }
  auto confirmed = runner->confirm(prepared->id, "run", true);
  if (!confirmed || confirmed->status != "running"_status) {
    std::fprintf(stderr, "confirm of the build failed\n");
    return 1;
  }
  std::printf("%zu files in dist/, backed up at launch and walked at the end\n", files);
  report("launch with backup", *watch, snapshots);
  watch->reset();

  // The end, with its walk of the folder and the final save.
  {
    std::unique_lock lock(watch->mutex);
    watch->changed.wait(lock, [&] { return watch->slow_finished; });
  }
  report("end with artifact walk", *watch, snapshots);

  (void)runner->stop(printer.id);
  runner->shutdown();
  return 0;
}
