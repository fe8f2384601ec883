// Supervision cost of many quiet live runs: 20 commands that only sleep,
// supervised by one Runner (output ticks, checkpoints, metrics samples every
// 2 s) that samples their groups from /proc, against the same supervision
// sampling them with the tools it used before (one ps and one lsof over all
// groups per listing). Prints CPU seconds (the process and every tool it
// started) per minute per run for both, and their ratio.
//
// Usage: live_runs_bench [runs] [seconds]
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_input.hpp"
#include "execution/failure.hpp"
#include "models/run_state.hpp"
#include "ports/metrics.hpp"
#include "reaper/run_tree.hpp"
#include "runner/runner.hpp"
#include "runner/tables_test_support.hpp"
#include "storage/storage.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using namespace torvane;
using bench::cpu_seconds;
using bench::argument;
using namespace std::chrono_literals;

reaper::RunTree quiet_command() {
  auto tree = reaper::start_tree({"/bin/sleep", {"3600"}, {}, "/"});
  if (!tree) std::abort();
  return std::move(*tree);
}

// CPU seconds per minute per run while `runs` quiet runs are supervised,
// their groups sampled by `inspect`.
double supervised(std::size_t runs, std::chrono::seconds window, const std::filesystem::path& folder,
                  runner::MetricsSampler::Inspect inspect) {
  std::filesystem::create_directories(folder);
  auto storage = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!storage) std::abort();
  auto runner = runner::Runner::create(*storage, [](const models::Run&) {}, std::move(inspect));
  for (std::size_t i = 0; i < runs; ++i) {
    reaper::RunTree child = quiet_command();
    models::Run run;
    run.id = models::id();
    run.status = "running"_status;
    run.started_at = models::now();
    run.pid = static_cast<std::uint32_t>(child.pid());
    auto [stop_sender, stop_receiver] = runner::make_stop_channel();
    {
      auto lock = runner::testing::RunnerTables::active(*runner).lock();
      (*lock)->emplace(run.id, runner::Active(run, "action", std::move(stop_sender)));
    }
    if (!runner->supervise({run.id, models::Preset{}, std::move(child), {}, "/",
                            std::move(stop_receiver)})) {
      std::abort();
    }
    // Launches spread over a tick, as runs started by hand would be.
    std::this_thread::sleep_for(2000ms / runs);
  }
  std::this_thread::sleep_for(2s);
  const double before = cpu_seconds();
  std::this_thread::sleep_for(window);
  const double used = cpu_seconds() - before;
  runner->shutdown();
  return used / (static_cast<double>(window.count()) / 60.0) / static_cast<double>(runs);
}

// The tools' way: one ps and one lsof over all the groups of a listing.
std::vector<ports::Metrics> with_tools(std::span<const ports::GroupRequest> groups) {
  std::vector<std::uint32_t> pgids;
  for (const ports::GroupRequest& group : groups) pgids.push_back(group.pgid);
  return ports::inspect_with_tools(pgids);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t runs = argument(argc, argv, 1, 20);
  const auto window = std::chrono::seconds(argument(argc, argv, 2, 30));
  const support::testing::TemporaryDirectory folder;
  const double proc = supervised(runs, window, folder.root() / "proc", {});
  const double tools = supervised(runs, window, folder.root() / "tools", with_tools);
  std::printf("%zu quiet live runs over %llds: supervised, sampling /proc %.4f CPU-s per minute per run; "
              "sampling with ps and lsof %.4f; ratio %.3f\n",
              runs, static_cast<long long>(window.count()), proc, tools, proc / tools);
  return 0;
}
