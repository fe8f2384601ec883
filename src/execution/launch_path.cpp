/*
 * Finds the PATH that launched commands receive. A login shell chosen from SHELL is run with a
 * command that prints PATH between NUL markers, and the text between the markers is taken as the
 * result. A LoginShellPathCell caches that outcome, and a process-wide cell created on first use
 * serves both login_shell_path and execution_path. execution_path falls back to the process's own
 * PATH, then to an empty string.
 */
#include "execution/launch_path.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::execution {

ShellCommand unix_command(std::string_view shell, std::string_view command) {
  std::string_view name = shell;
  // Only the last component names the shell, and the comparison is case-sensitive, so "/bin/bash/"
  // leaves an empty name and gets "-lc".
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const bool interactive = name == "bash" || name == "zsh" || name == "fish";
  return ShellCommand{std::string(shell),
                      {interactive ? "-lic" : "-lc", std::string(command)}};
}

std::string choose_login_shell(std::optional<std::string_view> shell_variable) {
  if (shell_variable && support::is_valid_utf8(*shell_variable) && shell_variable->starts_with('/')) {
    std::string path(*shell_variable);
    struct stat info{};
    // stat follows links, so a link to a regular file passes and the link's own path is returned
    // unchanged.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return "/bin/sh";
}

std::optional<std::string> path_from_probe_output(std::string_view output) {
  // Worked case: "banner\0/a:/b\0bye" gives "/a:/b". With no second NUL the rest is taken whole,
  // trailing line feed included.
  auto first = output.find('\0');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(first + 1);
  std::string_view candidate = rest.substr(0, rest.find('\0'));
  if (candidate.empty() || !support::is_valid_utf8(candidate)) return std::nullopt;
  return std::string(candidate);
}

std::optional<std::string> probe_login_shell_path(const std::string& shell,
                                                  std::chrono::milliseconds limit) {
  ShellCommand command = unix_command(shell, kPrintPathCommand);
  support::CaptureOptions options;
  options.new_session = true;
  options.limit = limit;
  auto captured = support::capture(command.program, command.args, options);
  // A failed start, a timeout or any unsuccessful status discards the output, even when it held a
  // valid PATH.
  if (!captured || !captured->status.success()) return std::nullopt;
  return path_from_probe_output(captured->output);
}

std::optional<std::string> probe_login_shell_path() {
  const char* shell = std::getenv("SHELL");
  return probe_login_shell_path(
      choose_login_shell(shell ? std::optional<std::string_view>(shell) : std::nullopt));
}

std::optional<std::string> LoginShellPathCell::get() {
  // The acquire load pairs with the release store below, so a reader that sees filled_ set also
  // sees value_ written.
  if (filled_.load(std::memory_order_acquire)) return value_;
  std::lock_guard lock(mutex_);
  // Checked again under the lock: a caller that waited on the mutex finds the first caller's value
  // and does not start a second probe.
  if (!filled_.load(std::memory_order_relaxed)) {
    // An exception leaves the cell empty, so a later caller probes anew.
    value_ = probe_();
    filled_.store(true, std::memory_order_release);
  }
  return value_;
}

namespace {

LoginShellPathCell& process_cell() {
  // A function-local static, so the cell is constructed once, thread-safely, at the first call.
  static LoginShellPathCell cell([] { return probe_login_shell_path(); });
  return cell;
}

}  // namespace

std::optional<std::string> login_shell_path() { return process_cell().get(); }

std::string execution_path(LoginShellPathCell& cell) {
  // Any value this cell holds wins; only an absent probe outcome reads the application's PATH,
  // afresh on each call.
  if (auto path = cell.get()) return *std::move(path);
  const char* own = std::getenv("PATH");
  if (own && support::is_valid_utf8(own)) return own;
  return "";
}

std::string execution_path() { return execution_path(process_cell()); }

}  // namespace torvane::execution
