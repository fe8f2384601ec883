#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "ports/run_processes.hpp"
#include "ports/watchdog.hpp"
#include "support/os_error.hpp"

namespace torvane::ports::watchdog {
namespace {

// The app's end of the pipe; -1 when no watchdog was started.
std::atomic<int> app_end{-1};

void send(char kind, std::uint32_t pid, std::uint64_t start = 0) {
  const int fd = app_end.load(std::memory_order_relaxed);
  if (fd < 0) return;
  std::string line(1, kind);
  line += ' ';
  line += std::to_string(pid);
  line += ' ';
  line += std::to_string(start);
  line += '\n';
  // A line is far below PIPE_BUF, so it is written whole and lines from
  // several threads never interleave.
  while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

struct Watched {
  std::set<std::uint32_t> groups;
  std::set<ProcessKey> processes;

  void take(std::string_view line) {
    if (line.size() < 3) return;
    const char kind = line[0];
    line.remove_prefix(2);
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return;
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
    std::from_chars(line.data(), line.data() + blank, pid);
    std::from_chars(line.data() + blank + 1, line.data() + line.size(), start);
    switch (kind) {
      case 'G': groups.insert(pid); break;
      case 'g': groups.erase(pid); break;
      case 'P': processes.insert({pid, start}); break;
      case 'p': processes.erase({pid, start}); break;
      default: break;
    }
  }

  // Kills every group and every process that belongs to one (traced as a
  // run is), until a listing shows none alive.
  void kill_all() const {
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (int round = 0; round < 50 && !groups.empty(); ++round) {
      // Listed before anything is killed, while the parents that link a
      // process to its run still live.
      const auto listing = list_processes();
      for (std::uint32_t group : groups) ::kill(-static_cast<pid_t>(group), SIGKILL);
      if (!listing) return;
      bool alive = false;
      for (std::uint32_t group : groups) {
        Lineage lineage{group, processes, {group}};
        for (const ProcessStat& process : trace(lineage, *listing, self)) {
          if (process.state == 'Z') continue;
          alive = true;
          signal_process(process.key, SIGKILL);
        }
      }
      if (!alive) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

[[noreturn]] void watch(int pipe_end) {
  // Only the pipe is kept; the standard streams go to /dev/null so that
  // whoever reads the app's output is not held open by this process.
  if (pipe_end != 3) {
    ::dup3(pipe_end, 3, O_CLOEXEC);
  }
  ::close_range(4, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int target = 0; target < 3; ++target) {
    if (null >= 0) ::dup2(null, target);
  }
  if (null > 3) ::close(null);
  ::setpgid(0, 0);
  ::prctl(PR_SET_NAME, "torvane-watch", 0, 0, 0);

  Watched watched;
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(3, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the app has ended
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      watched.take(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  watched.kill_all();
  ::_exit(0);
}

}  // namespace

Result<void> start() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("Could not start the watchdog: " + support::last_os_error());
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return fail("Could not start the watchdog: " + support::os_error(error));
  }
  if (pid == 0) {
    ::close(ends[1]);
    watch(ends[0]);
  }
  ::close(ends[0]);
  app_end.store(ends[1]);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return fail("Could not adopt the runs' orphans: " + support::last_os_error());
  }
  return {};
}

void watch_group(std::uint32_t pgid) { send('G', pgid); }
void forget_group(std::uint32_t pgid) { send('g', pgid); }
void watch_process(const ProcessKey& process) { send('P', process.pid, process.start_ticks); }
void forget_process(const ProcessKey& process) { send('p', process.pid, process.start_ticks); }

}  // namespace torvane::ports::watchdog
