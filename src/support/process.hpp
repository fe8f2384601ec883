// Child processes: spawn by argument vector, own the child until it is reaped.
//
// Every descriptor the parent creates is close-on-exec; the child gets /dev/null
// on stdin unless a pipe is asked for, default signal dispositions and an empty signal mask. Exit statuses
// are collected with waitpid(pid) only, never waitpid(-1), so children owned by
// other modules are never reaped by accident.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace torvane::support {

enum class Stream {
  kNull,  // /dev/null
  kPipe,  // a new pipe; the parent keeps the read end
  kInherit,  // the application's own descriptor
};

struct SpawnOptions {
  std::string program;             // a path, or a name when search_path is set
  std::vector<std::string> args;   // argv[1..]; argv[0] is `program`
  // Look a `program` without "/" up in the absolute entries of the
  // application's PATH (find_program); not found gives ENOENT.
  bool search_path = false;
  // "NAME=value" entries; absent: the application's own environment.
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> cwd;  // absent: the application's directory
  bool new_process_group = false;  // the child leads a group whose id is its pid
  bool new_session = false;        // setsid: no controlling terminal
  Stream stdin_stream = Stream::kNull;  // a pipe: the parent keeps the write end
  Stream stdout_stream = Stream::kNull;
  Stream stderr_stream = Stream::kNull;
};

// How a reaped child ended (the platform's wait-status decoding).
struct ExitStatus {
  std::optional<int> code;    // exited normally
  std::optional<int> signal;  // ended by a signal
  bool success() const { return code && *code == 0; }
};

ExitStatus decode_wait_status(int status);

// Owns one child. Dropping a Child that was not reaped kills it (its group
// too when kill_group_on_drop is set) and reaps it, so no zombie or stray
// process outlives its owner.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // The parent's ends of the pipes asked for; empty once taken.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Readable once the child has exited (a pidfd); -1 when unavailable.
  int exit_fd() const { return pidfd_.get(); }

  // Blocks until the child exits. The error is the system's text.
  Result<ExitStatus> wait();
  // Waits at most `limit`; nullopt when the child is still running.
  std::optional<Result<ExitStatus>> wait_for(std::chrono::milliseconds limit);
  // Reaps without blocking; nullopt while still running.
  std::optional<Result<ExitStatus>> try_wait();

  // Signals the child itself, or its whole group. Errors are ignored.
  void signal(int signal_number) const;
  void signal_group(int signal_number) const;

  void set_kill_group_on_drop(bool value) { kill_group_on_drop_ = value; }

 private:
  friend std::expected<Child, int> spawn(const SpawnOptions& options);
  void dispose();

  pid_t pid_ = -1;
  bool reaped_ = false;
  bool kill_group_on_drop_ = false;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// The error is the errno of the failure (ENOENT for a program not found);
// os_error() gives its text.
std::expected<Child, int> spawn(const SpawnOptions& options);

// The application's environment as "NAME=value" entries, in environ's order.
std::vector<std::string> current_environment();

// Sets NAME in an environment list, replacing an earlier setting in place.
void set_environment(std::vector<std::string>& environment, std::string_view name,
                     std::string_view value);

}  // namespace torvane::support
