// Linux: the terminal is x-terminal-emulator started in the folder, the
// editor is `code` with the folder, the system opener is xdg-open.
//
// On Linux a terminal (and often the editor) stays in the foreground until
// its window is closed, where the macOS opener returns at once. So a program
// is given kEarlyFailureWait to fail; after that it counts as opened and is
// left running, owned and reaped by a detached waiter thread, so the window
// that asked never stalls. Each program gets a session of its own, so a
// hang-up or Ctrl+C meant for the application's terminal does not close the
// user's windows. They inherit the application's standard streams, so what
// they print reaches the same place as the application's own messages.
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "app/opener.hpp"
#include "support/os_error.hpp"
#include "support/process.hpp"

namespace torvane::app {
namespace {

constexpr std::chrono::milliseconds kEarlyFailureWait{2000};

Result<support::Child> start(support::SpawnOptions options) {
  options.search_path = true;
  options.new_session = true;
  options.stdin_stream = support::Stream::kInherit;
  options.stdout_stream = support::Stream::kInherit;
  options.stderr_stream = support::Stream::kInherit;
  auto child = support::spawn(options);
  if (!child) return fail(support::os_error(child.error()));
  return std::move(*child);
}

// The child's own thread waits for it (waitpid on its pid only).
void reap_later(support::Child child) {
  std::thread([owned = std::move(child)]() mutable { (void)owned.wait(); }).detach();
}

Result<OpenOutcome> open_and_watch(support::SpawnOptions options) {
  auto child = start(std::move(options));
  if (!child) return pass_on(std::move(child));
  auto ended = child->wait_for(kEarlyFailureWait);
  if (!ended) {
    reap_later(std::move(*child));
    return OpenOutcome::kOpened;
  }
  if (!*ended) return pass_on(std::move(*ended));
  return (*ended)->success() ? OpenOutcome::kOpened : OpenOutcome::kReturnedError;
}

}  // namespace

Result<OpenOutcome> open_in_terminal(const std::string& folder) {
  support::SpawnOptions options;
  options.program = "x-terminal-emulator";
  options.cwd = folder;
  return open_and_watch(std::move(options));
}

Result<OpenOutcome> open_in_editor(const std::string& folder) {
  support::SpawnOptions options;
  options.program = "code";
  options.args = {folder};
  return open_and_watch(std::move(options));
}

Result<void> open_address(const std::string& address) {
  support::SpawnOptions options;
  options.program = "xdg-open";
  options.args = {address};
  auto child = start(std::move(options));
  if (!child) return pass_on(std::move(child));
  reap_later(std::move(*child));
  return {};
}

}  // namespace torvane::app
