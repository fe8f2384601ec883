// The PATH for launched commands and the preflight tool checks: the user's
// login-shell PATH, probed once per process, with the application's own PATH
// as the fall-back.
//
// Invariant: a probe cell is filled once, by the first probe that completes,
// with the probed text or the absent value, and never refreshed; an absent
// outcome is not retried.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::execution {

inline constexpr std::chrono::milliseconds kLoginShellProbeLimit{5000};

// The shell's printf writes a NUL, the PATH and a NUL, so whatever the start-up
// files print around it can be told apart from the value.
inline constexpr std::string_view kPrintPathCommand = R"(printf '\0%s\0' "$PATH")";

// A shell invocation, not started.
struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ShellCommand&) const = default;
};

// The shell run as a login shell with the command: "-lic" for bash, zsh and
// fish (their PATH set-up often sits in interactive start-up files), "-lc" for
// any other shell.
ShellCommand unix_command(std::string_view shell, std::string_view command);

// The shell to probe: `shell_variable` (the value of SHELL) when it is valid
// UTF-8, absolute and names a regular file (links followed); else "/bin/sh".
std::string choose_login_shell(std::optional<std::string_view> shell_variable);

// The PATH in a probe's standard output: the bytes after the first NUL up to
// the next NUL or the end; absent without a NUL, or when empty or not UTF-8.
std::optional<std::string> path_from_probe_output(std::string_view output);

// One probe of `shell`: run in its own session (an interactive shell must not
// take over the application's terminal), killed with SIGKILL when `limit`
// passes. Every failure, a non-zero exit included, gives the absent value.
std::optional<std::string> probe_login_shell_path(
    const std::string& shell, std::chrono::milliseconds limit = kLoginShellProbeLimit);

// One probe of the shell chosen from the application's SHELL.
std::optional<std::string> probe_login_shell_path();

// A once-only cell of the probe's outcome. Concurrent first callers wait for
// the one probe under way instead of starting a second shell.
class LoginShellPathCell {
 public:
  using Probe = std::function<std::optional<std::string>()>;
  explicit LoginShellPathCell(Probe probe) : probe_(std::move(probe)) {}

  std::optional<std::string> get();

 private:
  Probe probe_;
  std::mutex mutex_;  // held by the caller that runs the probe
  std::atomic<bool> filled_{false};
  std::optional<std::string> value_;  // written once, before filled_ is set
};

// The process-wide login-shell PATH (probed at the first call).
std::optional<std::string> login_shell_path();

// The PATH for launched commands: the cell's text, else the application's PATH
// when set and valid UTF-8, else "". Never fails.
std::string execution_path(LoginShellPathCell& cell);
std::string execution_path();

}  // namespace torvane::execution
