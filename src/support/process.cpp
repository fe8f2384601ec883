// posix_spawn wrapper and the owning Child. Signals and the mask are reset in
// the child because the application ignores SIGPIPE and GTK threads may block
// signals; a child must not inherit either.
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/os_error.hpp"
#include "support/program_path.hpp"
#include "support/spawn_objects.hpp"

extern char** environ;

namespace torvane::support {

// Reads the traditional wait-status layout. Low seven bits of zero mean a normal exit, with the
// code in bits 8 to 15. A value of 0x7f there means stopped, which sets neither field. Any other
// value is the terminating signal. So 0x0100 gives code 1, and 0x0009 gives signal 9.
ExitStatus decode_wait_status(int status) {
  ExitStatus result;
  if ((status & 0x7f) == 0) {
    result.code = (status >> 8) & 0xff;
  } else if ((status & 0x7f) != 0x7f) {
    result.signal = status & 0x7f;
  }
  return result;
}

// The moved-from Child is left with pid -1 and reaped false, so its destructor's dispose() does
// nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      kill_group_on_drop_(other.kill_group_on_drop_),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Any child this object still owns is killed and reaped before the other's is taken over.
    dispose();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    kill_group_on_drop_ = other.kill_group_on_drop_;
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { dispose(); }

void Child::dispose() {
  if (pid_ > 0 && !reaped_) {
    // With kill_group_on_drop, the whole group (the negative pid) is killed first, then the child
    // itself. waitpid then reaps it, restarting on EINTR, so no zombie remains.
    if (kill_group_on_drop_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // pid_ is cleared so that a later dispose(), from the destructor after a move-assignment, does
  // nothing.
  pid_ = -1;
}

Result<ExitStatus> Child::wait() {
  // A Child with no process, or one already reaped, answers ECHILD, as waitpid would for an
  // unknown pid.
  if (pid_ <= 0 || reaped_) return fail(os_error(ECHILD));
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) >= 0) break;
    // EINTR retries the wait; any other failure returns with reaped_ still false.
    if (errno != EINTR) return fail(last_os_error());
  }
  reaped_ = true;
  return decode_wait_status(status);
}

std::optional<Result<ExitStatus>> Child::try_wait() {
  if (pid_ <= 0 || reaped_) return Result<ExitStatus>(fail(os_error(ECHILD)));
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the child is still running.
  if (got == 0) return std::nullopt;
  if (got < 0) return Result<ExitStatus>(fail(last_os_error()));
  reaped_ = true;
  return Result<ExitStatus>(decode_wait_status(status));
}

std::optional<Result<ExitStatus>> Child::wait_for(std::chrono::milliseconds limit) {
  // A child that has already ended is reported without reading the clock.
  if (auto done = try_wait()) return done;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once past the deadline, one last try_wait decides, so a child that exits right at the limit
    // is still seen.
    if (left.count() <= 0) return try_wait();
    if (pidfd_) {
      // poll's result is not examined; try_wait below decides. A wake by timeout or signal just
      // loops to recompute the time left.
      pollfd entry{pidfd_.get(), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      // Without a pidfd (very old kernels), poll the status in short steps.
      ::usleep(static_cast<useconds_t>(std::min<long>(left.count(), 10) * 1000));
    }
    if (auto done = try_wait()) return done;
  }
}

void Child::signal(int signal_number) const {
  // Once the child is reaped its pid may belong to another process, so no signal is sent then.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

void Child::signal_group(int signal_number) const {
  if (pid_ > 0) ::kill(-pid_, signal_number);
}

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  // Both ends are close-on-exec; the child only sees the copies that dup2 places on 0, 1 or 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::expected<Child, int> spawn(const SpawnOptions& options) {
  SpawnAttributes attributes;
  short flags = 0;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group id 0 makes the child's group id equal to its own pid.
    posix_spawnattr_setpgroup(&attributes.value, 0);
  }
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  attributes.clean_signals(flags);

  FileActions actions;
  std::optional<Pipe> in_pipe, out_pipe, err_pipe;
  if (options.stdin_stream == Stream::kPipe) {
    auto made = make_pipe();
    if (!made) return pass_on(made);
    in_pipe = std::move(*made);
    // The child reads the pipe's read end as stdin; the parent keeps the write end.
    posix_spawn_file_actions_adddup2(&actions.value, in_pipe->read.get(), 0);
  } else if (options.stdin_stream == Stream::kNull) {
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  }
  // Returns 0 on success or the errno of a failed pipe2, which the callers hand back unchanged.
  auto wire = [&](Stream stream, int target, std::optional<Pipe>& pipe) -> int {
    if (stream == Stream::kInherit) return 0;
    if (stream == Stream::kNull) {
      posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null", O_WRONLY, 0);
      return 0;
    }
    auto made = make_pipe();
    if (!made) return made.error();
    pipe = std::move(*made);
    // dup2 clears close-on-exec on the target; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions.value, pipe->write.get(), target);
    return 0;
  };
  if (int error = wire(options.stdout_stream, 1, out_pipe)) return std::unexpected(error);
  if (int error = wire(options.stderr_stream, 2, err_pipe)) return std::unexpected(error);
  if (options.cwd) {
    posix_spawn_file_actions_addchdir_np(&actions.value, options.cwd->c_str());
  }

  // Resolved here, in the parent, before the child changes directory.
  std::string program = options.program;
  // Only a bare name is searched; "./x" and "/bin/x" are used as given.
  if (options.search_path && program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return std::unexpected(ENOENT);
    program = *std::move(found);
  }

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  // argv[0] keeps the name as given even when the path was resolved, so it is "sh" rather than
  // "/bin/sh".
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  // Ends the vector with a null pointer, as the exec interface requires.
  argv.push_back(nullptr);

  std::vector<char*> envp;
  // Without an explicit list, the child gets the parent's environ as it stands at this call.
  char** environment = environ;
  if (options.environment) {
    envp.reserve(options.environment->size() + 1);
    for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    environment = envp.data();
  }

  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(),
                          environment);
  // posix_spawn returns the error number itself rather than setting errno.
  if (error != 0) return std::unexpected(error);

  Child child;
  child.pid_ = pid;
  // pidfd_open returns -1 on failure. The Child then has no exit_fd, and wait_for falls back to
  // short sleeps.
  child.pidfd_ = UniqueFd(pidfd_open(pid, 0));
  // The parent keeps the write end of stdin and the read ends of stdout and stderr. The child's
  // ends are dropped with the Pipe values on return.
  if (in_pipe) child.stdin_ = std::move(in_pipe->write);
  if (out_pipe) child.stdout_ = std::move(out_pipe->read);
  if (err_pipe) child.stderr_ = std::move(err_pipe->read);
  // Make sure a pidfd, when present, is not inherited by later children.
  if (child.pidfd_) ::fcntl(child.pidfd_.get(), F_SETFD, FD_CLOEXEC);
  return child;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> result;
  // A null environ or its terminating null entry ends the loop.
  for (char** entry = environ; entry && *entry; ++entry) result.emplace_back(*entry);
  return result;
}

void set_environment(std::vector<std::string>& environment, std::string_view name,
                     std::string_view value) {
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  for (auto& existing : environment) {
    // The match needs '=' right after the name, so setting PATH leaves PATHEXT=... untouched. The
    // length check keeps the index in range.
    if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
        existing[name.size()] == '=') {
      // Only the first match is replaced; any later duplicates stay as they are.
      existing = std::move(entry);
      return;
    }
  }
  // A name not yet present is appended at the end.
  environment.push_back(std::move(entry));
}

}  // namespace torvane::support
