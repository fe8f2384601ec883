// The ways a command starts children that outlive it, and the listing that
// tells whether any of them is still alive, for the reaper's tests and the
// tests through the headless bridge.
//
// Each way starts one long-lived process that carries `marker` among its
// arguments (a sleep's duration, unique to the case), so a survivor is
// found whatever its parent, group, session, environment or name.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvane::reaper::testing {

struct Way {
  const char* name;
  std::string command;  // a fragment of /bin/sh that returns at once
};

// A sleep duration no other test uses: the marker of one case. All are of
// one width, so none is the start of another.
inline std::string unique_marker() {
  static std::atomic<unsigned> next{0};
  char text[32];
  std::snprintf(text, sizeof text, "86400.%07d%04u1", static_cast<int>(::getpid()), next.fetch_add(1) % 10000);
  return text;
}

// A grep pattern that finds the marker in /proc/*/cmdline, but not in the
// grep's own arguments.
inline std::string marker_pattern(const std::string& marker) {
  std::string pattern = marker;
  pattern.replace(pattern.find('.'), 1, "[.]");
  return pattern;
}

// `folder` holds what a way writes (a renamed program).
inline std::vector<Way> ways_of_starting(const std::string& marker, const std::filesystem::path& folder) {
  const std::string m = marker;
  const std::string renamed = (folder / ("worker-" + marker)).string();
  return {
      {"setsid", "setsid /bin/sleep " + m + " &"},
      {"a background subshell", "(/bin/sleep " + m + " &)"},
      {"nohup", "nohup /bin/sleep " + m + " >/dev/null 2>&1 &"},
      {"disown", "/bin/bash -c '/bin/sleep " + m + " & disown'"},
      {"setpgrp",
       "/usr/bin/python3 -c 'import os, sys; os.setpgrp(); os.execv(\"/bin/sleep\", [\"sleep\", sys.argv[1]])' " +
           m + " &"},
      {"a double fork into a new session", "(setsid /bin/sleep " + m + " &)"},
      {"a child that ignores SIGTERM", "(trap '' TERM; exec /bin/sleep " + m + ") &"},
      {"exec of a renamed program",
       "/bin/cp /bin/sleep '" + renamed + "' && ('" + renamed + "' " + m + " &)"},
      {"a double fork into the app's own process group",
       "(/usr/bin/python3 -c 'import os, sys\n"
       "def stat(pid): return open(\"/proc/%d/stat\" % pid).read().rsplit(\")\", 1)[1].split()\n"
       "app = int(stat(int(sys.argv[2]))[1])\n"
       "os.setpgid(0, int(stat(app)[2]))\n"
       "os.execv(\"/bin/sleep\", [\"sleep\", sys.argv[1]])' " +
           m + " $PPID &)"},
      {"env -i before a double fork", "(setsid env -i /bin/sleep " + m + " &)"},
      {"a process that keeps re-forking",
       "/usr/bin/python3 -c 'import os, time\n"
       "while True:\n"
       "    if os.fork(): os._exit(0)\n"
       "    os.setsid()\n"
       "    time.sleep(0.05)' " +
           m + " &"},
  };
}

// A /proc file whole; empty when the process has gone meanwhile.
inline std::string proc_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// The processes alive now (zombies aside) with `marker` among their arguments.
inline std::set<pid_t> marked_processes(const std::string& marker) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = proc_text(entry.path() / "cmdline");
    std::vector<std::string> args;
    std::string arg;
    for (char c : text) {
      if (c == '\0') {
        args.push_back(arg);
        arg.clear();
      } else {
        arg.push_back(c);
      }
    }
    bool marked = false;
    for (const std::string& each : args) marked = marked || each == marker;
    if (!marked) continue;
    const std::string line = proc_text(entry.path() / "stat");
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') continue;
    found.insert(std::stoi(name));
  }
  return found;
}

// The union of `listings` listings taken one after another: one listing
// can miss a process that forks and exits while it is read.
inline std::set<pid_t> survivors(const std::string& marker, int listings = 20) {
  std::set<pid_t> found;
  for (int i = 0; i < listings; ++i) found.merge(marked_processes(marker));
  return found;
}

// Waits until a process with the marker runs; false after `limit` (a hang
// bound only).
inline bool await_marked(const std::string& marker, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (marked_processes(marker).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void kill_marked(const std::string& marker) {
  for (int round = 0; round < 50; ++round) {
    const auto alive = marked_processes(marker);
    if (alive.empty()) return;
    for (pid_t pid : alive) ::kill(pid, SIGKILL);
  }
}

}  // namespace torvane::reaper::testing
