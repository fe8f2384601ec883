// Waiting for a child the test started to end by itself. The bound only
// catches a hang: a child still there after it is killed.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

namespace torvane::e2e {

// Its wait status once it ended within `patience`; none when it had not
// (it is then killed and reaped).
inline std::optional<int> exit_within(pid_t pid, std::chrono::milliseconds patience) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace torvane::e2e
