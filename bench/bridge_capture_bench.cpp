// A whole run through the headless bridge: a command printing 256 MiB of text
// lines with three secrets in the bridge's environment to redact, timed from
// run_command to its final run update as the bridge's reader gets it, against
// the same command piped into `cat > /dev/null`. Prints both times and their
// ratio (engine over plain), and the stored output's size.
//
// Usage: bridge_capture_bench [MiB] [rounds]   (torvane-bridge beside it)
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_input.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "models/run_state.hpp"
#include "support/json/value.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using namespace torvane;
using bench::argument;
using bench::command_for;
using Clock = std::chrono::steady_clock;

// Times the baseline: the same command with its output piped into cat and discarded. The clock
// runs from before the spawn until the shell has been waited for, so start-up and exit of the
// shell are inside this figure.
double plain_pipe(const std::string& command) {
  support::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command + " | cat > /dev/null"};
  const auto start = Clock::now();
  auto child = support::spawn(options);
  // A failed spawn aborts the benchmark rather than report a time for a command that never ran.
  if (!child) std::abort();
  (void)child->wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One bridge process, read as fast as it writes.
class Bridge {
 public:
  // Starts the bridge with its data directory and a copy of this process's environment, plus SHELL
  // and three BENCH_ variables. Only stdin and stdout are piped, and both ends are taken out of
  // the child, so this object owns them for its lifetime.
  Bridge(const std::filesystem::path& executable, const std::filesystem::path& data) {
    support::SpawnOptions options;
    options.program = executable.string();
    options.args = {"--data-dir", data.string()};
    auto env = support::current_environment();
    support::set_environment(env, "SHELL", "/bin/sh");
    support::set_environment(env, "BENCH_DATABASE_PASSWORD", "hunter2-database-password");
    support::set_environment(env, "BENCH_GITHUB_TOKEN", "ghp_0123456789abcdefABCDEF");
    support::set_environment(env, "BENCH_STRIPE_SECRET", "sk-live-42");
    options.environment = std::move(env);
    options.stdin_stream = support::Stream::kPipe;
    options.stdout_stream = support::Stream::kPipe;
    auto child = support::spawn(options);
    if (!child) std::abort();
    child_ = std::move(*child);
    input_ = child_.take_stdin();
    output_ = child_.take_stdout();
  }

  // Closing stdin first gives the bridge end of input. The destructor then waits up to 30 seconds
  // for it to exit and discards the result.
  ~Bridge() {
    input_.reset();
    (void)child_.wait_for(std::chrono::seconds(30));
  }

  // Writes one request line of the form {"id":N,"command":"NAME","args":ARGS} plus a newline.
  // `args` must already be JSON text, and `command` is pasted in without escaping. The loop
  // repeats the write until every byte is out, since a pipe may take fewer bytes per call. A
  // return of 0 or an error aborts.
  void send(int id, const std::string& command, const std::string& args) {
    const std::string line = "{\"id\":" + std::to_string(id) + ",\"command\":\"" + command +
                             "\",\"args\":" + args + "}\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t wrote = ::write(input_.get(), line.data() + done, line.size() - done);
      if (wrote <= 0) std::abort();
      done += static_cast<std::size_t>(wrote);
    }
  }

  // The value of the reply to `id`; events met on the way are passed over.
  json::Value reply(int id) {
    for (;;) {
      const std::string line = next_line();
      // Lines not starting with an id key are events and are skipped. Replies are matched by the
      // id's JSON text, so id 2 must render as "2", the same as std::to_string(2).
      if (!line.starts_with("{\"id\":")) continue;
      auto parsed = json::parse(line);
      if (!parsed || json::to_text(*parsed->find("id")) != std::to_string(id)) continue;
      // An ok of false prints the whole reply line and aborts, so a bridge error ends the
      // benchmark instead of being timed.
      if (!parsed->find("ok")->as_bool()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::abort();
      }
      return *parsed->find("value");
    }
  }

  // The first pushed run of `id` in a final status.
  models::Run final_update(const std::string& id) {
    // Every earlier update of this run, and every update of any other run, is read and thrown
    // away. This keeps the bridge's stdout drained while the command writes.
    for (;;) {
      const std::string line = next_line();
      if (!line.starts_with("{\"event\":")) continue;
      // {"event":"run-update","payload":RUN}
      const auto payload = line.find("\"payload\":");
      if (payload == std::string::npos) continue;
      auto run = models::Run::parse(
          std::string_view(line).substr(payload + 10, line.size() - payload - 11));
      if (run && run->id == id && !models::is_active(run->status)) return std::move(*run);
    }
  }

 private:
  // Returns the next line without its newline, reading 64 KiB chunks only when no newline is
  // buffered. start_ marks the first unreturned byte, and consumed text is erased only before a
  // new read, so the buffer is not shifted once per line. End of output or a read error aborts.
  std::string next_line() {
    for (;;) {
      const auto end = buffer_.find('\n', start_);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(start_, end - start_);
        start_ = end + 1;
        return line;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      char chunk[1 << 16];
      const ssize_t got = ::read(output_.get(), chunk, sizeof chunk);
      if (got <= 0) std::abort();
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  support::Child child_;
  support::UniqueFd input_;
  support::UniqueFd output_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Seconds from run_command to the final update; the stored output's size.
double through_bridge(const std::filesystem::path& bridge_path, const std::filesystem::path& folder,
                      const std::string& command, std::size_t& tail) {
  // The project folder is created before the project that points at it is saved. Each round passes
  // its own folder, so the bridge starts with a fresh data directory.
  std::filesystem::create_directories(folder / "project");
  Bridge bridge(bridge_path, folder / "data");
  models::Project project;
  project.id = "bench";
  project.name = "Bench";
  project.path = (folder / "project").string();
  models::Preset action;
  action.id = "print";
  action.name = "Print";
  action.command = command;
  project.commands.push_back(action);
  bridge.send(1, "save_project", "{\"project\":" + project.serialize() + "}");
  (void)bridge.reply(1);
  // prepare_execution must answer with a run awaiting confirmation. Its id is the executionId that
  // run_command confirms below; any other answer aborts.
  bridge.send(2, "prepare_execution", R"({"projectId":"bench","presetId":"print"})");
  auto review = models::Run::parse(json::to_text(bridge.reply(2)));
  if (!review || review->status != "awaiting_confirmation"_status) std::abort();

  // The clock starts just before run_command, so bridge start-up, save and prepare stay outside
  // this figure. The plain pipe's figure, by contrast, includes its process start.
  const auto start = Clock::now();
  bridge.send(3, "run_command", R"({"executionId":")" + review->id +
                                    R"(","confirmation":"run","warnings":true})");
  const models::Run ended = bridge.final_update(review->id);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A run that ends in any other status is reported, but its time still counts.
  if (ended.status != "success"_status) std::fprintf(stderr, "the run ended %s\n", std::string(models::text(ended.status)).c_str());
  tail = ended.output.size();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argument(argc, argv, 1, 256);
  const std::size_t rounds = argument(argc, argv, 2, 3);
  // The bridge is looked for next to this benchmark's own binary, found through /proc/self/exe.
  const auto bridge = std::filesystem::canonical("/proc/self/exe").parent_path() / "torvane-bridge";
  if (!std::filesystem::exists(bridge)) {
    std::fprintf(stderr, "bridge_capture_bench: %s is missing (build the torvane-bridge target)\n",
                 bridge.c_str());
    return 1;
  }
  const std::string command = command_for(mebibytes);
  const support::testing::TemporaryDirectory folder;
  std::vector<double> ratios;
  for (std::size_t round = 0; round < rounds; ++round) {
    const double plain = plain_pipe(command);
    std::size_t tail = 0;
    const double engine = through_bridge(bridge, folder / std::to_string(round), command, tail);
    ratios.push_back(engine / plain);
    std::printf("round %zu: plain pipe %.3f s, through the bridge %.3f s, ratio %.2f (stored %zu bytes)\n",
                round + 1, plain, engine, ratios.back(), tail);
  }
  // argument() maps 0 to the fallback, so rounds is at least 1 and index size/2 is in range. For
  // an odd count this is the median. For an even count it is the upper middle value: with 4 rounds
  // it is the third smallest.
  std::ranges::sort(ratios);
  std::printf("median ratio, bridge over plain pipe: %.2f\n", ratios[ratios.size() / 2]);
  return 0;
}
