/*
 * Runs a program with its standard output on a pipe, reads that pipe until end of file through
 * poll, and then waits for the exit status. When a limit is set, one deadline, fixed before the
 * first read, bounds both the reading and the wait. Any failure returns nullopt and lets the Child
 * go.
 */
#include "support/capture.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace torvane::support {

std::optional<Captured> capture(const std::string& program, const std::vector<std::string>& args,
                                const CaptureOptions& options) {
  SpawnOptions spawn_options;
  spawn_options.program = program;
  spawn_options.args = args;
  // A name without a slash, such as "git", is searched for; "./tool" or "/usr/bin/git" is run as
  // given.
  spawn_options.search_path = program.find('/') == std::string::npos;
  spawn_options.cwd = options.cwd;
  spawn_options.new_session = options.new_session;
  // A new session's leader leads a new group already (and may not ask twice).
  spawn_options.new_process_group = options.own_group && !options.new_session;
  spawn_options.stdout_stream = Stream::kPipe;
  if (!options.extra_environment.empty()) {
    auto environment = current_environment();
    for (const auto& [name, value] : options.extra_environment) {
      set_environment(environment, name, value);
    }
    spawn_options.environment = std::move(environment);
  }
  auto child = spawn(spawn_options);
  if (!child) return std::nullopt;
  // Every early return drops the Child, which kills and reaps it.
  child->set_kill_group_on_drop(options.own_group);
  UniqueFd out = child->take_stdout();

  using Clock = std::chrono::steady_clock;
  // With no limit, timeout_ms stays -1 and poll waits as long as the program runs.
  const auto deadline = options.limit ? Clock::now() + *options.limit : Clock::time_point::max();
  Captured captured;
  char buffer[16384];
  for (;;) {
    int timeout_ms = -1;
    if (options.limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // duration_cast truncates, so less than one millisecond left counts as zero and ends the
      // capture.
      if (left.count() <= 0) {
        return std::nullopt;  // dropping the Child kills and reaps it
      }
      timeout_ms = static_cast<int>(left.count());
    }
    pollfd entry{out.get(), POLLIN, 0};
    int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (ready == 0) continue;  // the deadline check above ends it
    ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    // End of file: every writer of the pipe has closed it.
    if (got == 0) break;
    captured.output.append(buffer, static_cast<size_t>(got));
  }
  out.reset();

  std::optional<Result<ExitStatus>> waited;
  if (options.limit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamping a deadline already passed to zero makes this a check without waiting. The outer
    // nullopt means the limit passed before the exit.
    waited = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!waited) return std::nullopt;
  } else {
    waited = child->wait();
  }
  // The wait itself failed.
  if (!*waited) return std::nullopt;
  captured.status = **waited;
  return captured;
}

}  // namespace torvane::support
