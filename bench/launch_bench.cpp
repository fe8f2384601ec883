// Launch overhead: the time from Runner::prepare to the "running" push for an
// action in a small git repository, against the processes that preparation
// and confirmation must start anyway, measured in the same run: the three
// git probes (the git check of each preflight and the git state of the
// prepared working directory) and the start of the action's /bin/sh. Prints
// both medians and their ratio.
//
// Usage: launch_bench [rounds]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "execution/failure.hpp"
#include "execution/launch_path.hpp"
#include "git/git.hpp"
#include "models/run_state.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/capture.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using namespace torvane;
using Clock = std::chrono::steady_clock;

// The moments of a run's "running" and final pushes.
struct Pushes {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> running;
  bool finished = false;
};

void run_git(const std::filesystem::path& repository, std::vector<std::string> args) {
  support::CaptureOptions options;
  options.cwd = repository.string();
  auto result = support::capture("git", args, options);
  if (!result || !result->status.success()) {
    std::fprintf(stderr, "git %s failed\n", args.front().c_str());
    std::exit(1);
  }
}

void make_repository(const std::filesystem::path& repository) {
  std::filesystem::create_directories(repository);
  std::ofstream(repository / "README.md") << "# demo\n";
  std::ofstream(repository / "package.json") << "{\"scripts\":{\"start\":\"node index.js\"}}\n";
  run_git(repository, {"init", "-q", "-b", "main"});
  run_git(repository, {"add", "."});
  run_git(repository, {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit",
                       "-q", "-m", "initial"});
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The fixed floor: the git probes and the shell start that a launch needs.
double floor_ms(const std::filesystem::path& repository) {
  const auto start = Clock::now();
  for (int probe = 0; probe < 3; ++probe) (void)git::inspect(repository.string());
  support::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "true"};
  options.cwd = repository.string();
  options.new_process_group = true;
  options.stdout_stream = support::Stream::kPipe;
  options.stderr_stream = support::Stream::kPipe;
  auto child = support::spawn(options);
  const double elapsed = milliseconds(Clock::now() - start);
  if (!child) std::exit(1);
  (void)child->wait();
  return elapsed;
}

// From prepare to the "running" push; waits for the run to end, untimed.
double launch_ms(runner::Runner& runner, Pushes& pushes) {
  {
    std::lock_guard lock(pushes.mutex);
    pushes.running.reset();
    pushes.finished = false;
  }
  const auto start = Clock::now();
  auto prepared = runner.prepare("bench-project", "bench-action", std::nullopt);
  if (!prepared || prepared->status != "awaiting_confirmation"_status) {
    std::fprintf(stderr, "prepare failed: %s\n", prepared ? std::string(models::text(prepared->status)).c_str() : prepared.error().c_str());
    std::exit(1);
  }
  auto confirmed = runner.confirm(prepared->id, "run", false);
  if (!confirmed || confirmed->status != "running"_status) {
    std::fprintf(stderr, "confirm failed: %s\n",
                 confirmed ? (confirmed->details.failure ? confirmed->details.failure->evidence.c_str() : "")
                           : confirmed.error().c_str());
    std::exit(1);
  }
  std::unique_lock lock(pushes.mutex);
  pushes.changed.wait(lock, [&] { return pushes.finished; });
  return milliseconds(*pushes.running - start);
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 15;
  if (argc > 1) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), rounds);
  if (rounds == 0) rounds = 1;
  // No dependence on the machine's git configuration; a plain login shell
  // for the one-time PATH probe, which is made before timing starts.
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("SHELL", "/bin/sh", 1);
  (void)execution::execution_path();

  const support::testing::TemporaryDirectory folder;
  const auto repository = folder / "repository";
  make_repository(repository);
  auto storage = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!storage) return 1;

  models::Preset action;
  action.id = "bench-action";
  action.name = "Start";
  action.command = "true";
  action.category = "Development";
  action.environment = "local";
  models::Project project;
  project.id = "bench-project";
  project.name = "Bench";
  project.path = repository.string();
  project.commands = {action};
  if (!(*storage)->save_project(project)) return 1;

  auto pushes = std::make_shared<Pushes>();
  auto runner = runner::Runner::create(*storage, [pushes](const models::Run& run) {
    {
      std::lock_guard lock(pushes->mutex);
      if (run.status == "running"_status && !pushes->running) pushes->running = Clock::now();
      if (!models::is_active(run.status)) pushes->finished = true;
    }
    pushes->changed.notify_all();
  });

  (void)launch_ms(*runner, *pushes);  // warm-up: page cache, first store writes
  std::vector<double> launches, floors;
  for (std::size_t round = 0; round < rounds; ++round) {
    floors.push_back(floor_ms(repository));
    launches.push_back(launch_ms(*runner, *pushes));
    std::printf("round %zu: launch %.1f ms, floor %.1f ms\n", round + 1, launches.back(), floors.back());
  }
  const double launch = median(launches);
  const double fixed = median(floors);
  std::printf("median: prepare to running push %.1f ms, git and shell processes %.1f ms, ratio %.2f\n",
              launch, fixed, launch / fixed);
  runner.reset();
  return 0;
}
