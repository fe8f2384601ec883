// Output capture throughput: a command printing 256 MiB of text lines, read
// through the engine (readers, redaction with three secrets, Runner::append,
// supervision) against the same command read through a plain pipe by a
// trivial loop. Prints both rates, their ratio and the peak resident memory.
//
// Usage: capture_bench [MiB] [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench_input.hpp"
#include "execution/failure.hpp"
#include "models/run_state.hpp"
#include "reaper/run_tree.hpp"
#include "runner/runner.hpp"
#include "runner/tables_test_support.hpp"
#include "storage/storage.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using namespace torvane;
using bench::argument;
using bench::command_for;
using Clock = std::chrono::steady_clock;

// Runs the command through /bin/sh in a new process group, with stdout piped and stderr piped or
// discarded as asked. Here only plain_pipe uses it, with stderr discarded.
support::SpawnOptions shell(const std::string& command, bool stderr_pipe) {
  support::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command};
  options.new_process_group = true;
  options.stdout_stream = support::Stream::kPipe;
  options.stderr_stream = stderr_pipe ? support::Stream::kPipe : support::Stream::kNull;
  return options;
}

// Seconds for the plain pipe: read everything, throw it away, in cat's
// 128 KiB reads.
double plain_pipe(const std::string& command, std::size_t& bytes) {
  const auto start = Clock::now();
  auto child = support::spawn(shell(command, false));
  if (!child) std::abort();
  auto out = child->take_stdout();
  std::vector<char> buffer(128 * 1024);
  bytes = 0;
  for (;;) {
    const ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
    // The loop ends at end of file or on any read error. bytes is what was actually read, and the
    // plain rate is based on it.
    if (got <= 0) break;
    bytes += static_cast<std::size_t>(got);
  }
  (void)child->wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shared between the runner's update callback and the waiting thread. The callback sets finished
// and status under the mutex, then notifies. Both sides hold it by shared_ptr, so it outlives
// whichever side lets go first.
struct FinalWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  models::Status status = models::RunStatus::kQueued;
};

// Seconds through the engine, from spawn to the final push.
double engine(const std::string& command, const std::filesystem::path& folder, std::size_t& bytes) {
  std::filesystem::create_directories(folder);
  auto storage = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!storage) std::abort();
  auto wait = std::make_shared<FinalWait>();
  // Updates with an active status are ignored. Only one run is supervised, so any final update
  // belongs to it.
  auto runner = runner::Runner::create(*storage, [wait](const models::Run& run) {
    if (models::is_active(run.status)) return;
    {
      std::lock_guard lock(wait->mutex);
      wait->finished = true;
      wait->status = run.status;
    }
    wait->done.notify_all();
  });
  // These are the same three values the bridge benchmark places in the bridge's environment.
  const runner::Secrets secrets =
      runner::order_secrets({"hunter2-database-password", "ghp_0123456789abcdefABCDEF", "sk-live-42"});

  const auto start = Clock::now();
  auto tree = reaper::start_tree({"/bin/sh", {"-c", command}, support::current_environment(), "/"});
  if (!tree) std::abort();
  // The run is built by hand as running, with the tree's pid. It is registered in the runner's
  // active table through the test-support accessor before supervise is called. The stop channel's
  // sender goes into the table and its receiver goes to supervise.
  models::Run run;
  run.id = models::id();
  run.status = "running"_status;
  run.started_at = models::now();
  run.pid = static_cast<std::uint32_t>(tree->pid());
  auto [stop_sender, stop_receiver] = runner::make_stop_channel();
  {
    auto lock = runner::testing::RunnerTables::active(*runner).lock();
    (*lock)->emplace(run.id, runner::Active(run, "action", std::move(stop_sender)));
  }
  if (!runner->supervise({run.id, models::Preset{}, std::move(*tree), secrets, "/",
                          std::move(stop_receiver)})) {
    std::abort();
  }
  std::unique_lock lock(wait->mutex);
  // The predicate covers a callback that finished before the wait began, as well as spurious
  // wakeups.
  wait->done.wait(lock, [&] { return wait->finished; });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (wait->status != "success"_status) std::fprintf(stderr, "engine run ended %s\n", std::string(models::text(wait->status)).c_str());
  auto saved = (*storage)->run(run.id);
  // Both layers of the lookup's result are checked; a failed or empty lookup reports 0 bytes.
  bytes = saved && *saved ? (*saved)->output.size() : 0;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argument(argc, argv, 1, 256);
  const std::size_t rounds = argument(argc, argv, 2, 3);
  const std::string command = command_for(mebibytes);
  const support::testing::TemporaryDirectory folder;

  std::vector<double> plain_rates, engine_rates;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::size_t bytes = 0;
    const double plain_seconds = plain_pipe(command, bytes);
    // The plain rate uses the bytes actually read, while the engine rate below uses the requested
    // size. For example, 256 MiB in 0.5 s gives 512 MiB/s.
    plain_rates.push_back(static_cast<double>(bytes) / (1024.0 * 1024.0) / plain_seconds);
    std::size_t tail = 0;
    const double engine_seconds = engine(command, folder / std::to_string(round), tail);
    engine_rates.push_back(static_cast<double>(mebibytes) / engine_seconds);
    std::printf("round %zu: plain %.0f MiB/s, engine %.0f MiB/s (stored tail %zu bytes)\n", round + 1,
                plain_rates.back(), engine_rates.back(), tail);
  }
  // Each list is sorted and its middle taken separately, so the printed ratio is a ratio of
  // medians, not a median of per-round ratios.
  std::ranges::sort(plain_rates);
  std::ranges::sort(engine_rates);
  const double plain = plain_rates[plain_rates.size() / 2];
  const double through_engine = engine_rates[engine_rates.size() / 2];
  // ru_maxrss is the peak for this whole process over every round, plain ones included. It is in
  // KiB on Linux, hence the division by 1024 to get MiB.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("median: plain pipe %.0f MiB/s, engine %.0f MiB/s, ratio %.2f; peak RSS %.1f MiB\n",
              plain, through_engine, through_engine / plain, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
