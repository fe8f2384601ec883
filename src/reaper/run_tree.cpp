/*
 * Starts a run through the reaper program and talks to it from the app's side. start_tree spawns
 * the reaper with a socket on descriptor 3 and pipes for its output and error, sends the encoded
 * launch, and waits for the first report. The returned RunTree then gathers later reports through
 * read_reports into pending_, exited_ and empty_. signal and end send single command bytes through
 * the shared TreeControl. dispose runs on destruction and on move-assignment: it ends the tree,
 * drops the socket and waits a bounded time for the reaper before collecting it.
 */
#include "reaper/run_tree.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/spawn_objects.hpp"

namespace torvane::reaper {
namespace {

using support::FileActions;
using support::SpawnAttributes;

using Clock = std::chrono::steady_clock;

// How long a dropped tree waits for its reaper to have ended it.
constexpr std::chrono::milliseconds kReaperExitLimit{10000};

// Rounds up, so a wait never ends early (1.2 ms left gives 2), and clamps a passed deadline to 0.
int milliseconds_until(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor above the standard ones and the reaper's socket, so that
// the spawn's dup2 onto them never meets itself.
support::UniqueFd above_three(support::UniqueFd fd) {
  // The spawn's actions dup2 sources onto 1, 2 and 3. A source already at one of those numbers
  // could be overwritten by an earlier action before it is used. The caller checks whether the
  // duplicate was made.
  if (fd.get() > kControlFd) return fd;
  return support::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, kControlFd + 1));
}

// Blocks until that child is collected, retrying when a signal interrupts.
void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Looks beside the running executable, then in ../libexec/torvane next to it. The first executable
// candidate is returned, normalised.
std::optional<std::string> reaper_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (const std::filesystem::path& candidate :
       {self.parent_path() / kReaperName, self.parent_path() / "../libexec/torvane" / kReaperName}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return std::nullopt;
}

void TreeControl::send(char command) const {
  // With MSG_DONTWAIT, a full socket makes send fail rather than block the app. MSG_NOSIGNAL keeps
  // a reaper that has gone from raising SIGPIPE.
  while (::send(socket_.get(), &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

RunTree::RunTree(RunTree&& other) noexcept { *this = std::move(other); }

// The target's own tree is disposed first. The source is left with reaper_ at -1, so its
// destructor does nothing.
RunTree& RunTree::operator=(RunTree&& other) noexcept {
  if (this != &other) {
    dispose();
    leader_ = std::exchange(other.leader_, -1);
    reaper_ = std::exchange(other.reaper_, -1);
    reaper_exit_ = std::move(other.reaper_exit_);
    control_ = std::move(other.control_);
    pending_ = std::move(other.pending_);
    exited_ = std::exchange(other.exited_, std::nullopt);
    empty_ = std::exchange(other.empty_, false);
    closed_ = std::exchange(other.closed_, false);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

RunTree::~RunTree() { dispose(); }

void RunTree::dispose() {
  // A moved-from tree, a tree that never started, or one already disposed has nothing to end.
  if (reaper_ <= 0) return;
  end();
  // Drops this tree's share of the control; the reaper treats the end of its socket as kEnd.
  control_.reset();
  // The reaper exits once the tree is gone, normally within moments; one
  // that cannot end it (a process of another user) is left to go on trying.
  if (reaper_exit_) {
    pollfd wait{reaper_exit_.get(), POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(kReaperExitLimit.count()));
  }
  int status = 0;
  pid_t got;
  do {
    // With a pidfd, the poll above has already waited, so a reaper still running is not blocked
    // on. Without one, waitpid blocks until the reaper exits.
    got = ::waitpid(reaper_, &status, reaper_exit_ ? WNOHANG : 0);
  } while (got < 0 && errno == EINTR);
  reaper_ = -1;
  leader_ = -1;
}

void RunTree::read_reports(int wait_ms) {
  if (!control_) return;
  pollfd wait{control_->fd(), POLLIN, 0};
  // Once the socket has closed there is no poll, but pending text is still parsed below.
  const bool readable = !closed_ && ::poll(&wait, 1, wait_ms) > 0;
  char buffer[512];
  while (readable) {
    const ssize_t got = ::recv(control_->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN and any other error end this round of reading.
    if (got < 0) break;  // nothing more for now
    if (got == 0) {
      closed_ = true;
      break;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  for (const Report& report : take_reports(pending_)) {
    // Only the first exit report counts; later ones are ignored.
    if (report.kind == kExited && !exited_) {
      exited_ = Result<support::ExitStatus>(support::decode_wait_status(static_cast<int>(report.value)));
    } else if (report.kind == kEmpty) {
      empty_ = true;
    }
  }
  // A socket that closed without an exit report becomes a failed status, so waiters stop waiting.
  if (closed_ && !exited_) {
    exited_ = Result<support::ExitStatus>(fail("the run's reaper ended before its command"));
  }
}

// Non-blocking: reads whatever has already arrived, and only until an exit is known.
std::optional<Result<support::ExitStatus>> RunTree::try_wait() {
  if (!exited_) read_reports(0);
  return exited_;
}

std::optional<Result<support::ExitStatus>> RunTree::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    read_reports(0);
    // Returns at once when nothing more can change: an exit is known, the socket has closed, or
    // there is no control.
    if (exited_ || closed_ || !control_) return exited_;
    const int left = milliseconds_until(deadline);
    if (left == 0) return std::nullopt;
    // Waits up to the time left; the loop then checks the deadline again, because data that is not
    // yet an exit ends this wait early.
    read_reports(left);
    if (exited_) return exited_;
  }
}

// Only SIGTERM and SIGKILL have command bytes; any other signal number sends nothing.
void RunTree::signal(int signal_number) const {
  if (!control_) return;
  if (signal_number == SIGTERM) control_->send(kTerminate);
  if (signal_number == SIGKILL) control_->send(kKill);
}

void RunTree::end() const {
  if (control_) control_->send(kEnd);
}

// True only once the reaper has reported kEmpty. A closed socket without that report gives false.
bool RunTree::wait_ended(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    read_reports(0);
    if (empty_ || closed_ || !control_) return empty_;
    const int left = milliseconds_until(deadline);
    if (left == 0) return false;
    read_reports(left);
  }
}

std::expected<RunTree, StartFailure> start_tree(const Launch& launch) {
  const std::optional<std::string> program = reaper_program();
  if (!program) return std::unexpected(StartFailure{ENOENT, true});

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(StartFailure{errno, true});
  }
  support::UniqueFd app_end(ends[0]);
  // The app's end stays wherever socketpair put it; only the descriptors to be duplicated into the
  // reaper must sit above 3.
  support::UniqueFd reaper_end = above_three(support::UniqueFd(ends[1]));
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(StartFailure{errno, false});
  support::UniqueFd out_read(out[0]);
  support::UniqueFd out_write = above_three(support::UniqueFd(out[1]));
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(StartFailure{errno, false});
  support::UniqueFd err_read(err[0]);
  support::UniqueFd err_write = above_three(support::UniqueFd(err[1]));
  if (!reaper_end || !out_write || !err_write) return std::unexpected(StartFailure{EMFILE, false});

  FileActions actions;
  // The reaper's standard input is /dev/null, its output and error are the pipes, and the socket
  // lands on descriptor 3. The O_CLOEXEC originals close at exec, while the dup2 copies stay open.
  posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.value, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions.value, err_write.get(), 2);
  posix_spawn_file_actions_adddup2(&actions.value, reaper_end.get(), kControlFd);
  SpawnAttributes attributes;
  attributes.clean_signals(POSIX_SPAWN_SETPGROUP);
  // A process group id of 0 puts the reaper in a new group whose id is its own pid.
  posix_spawnattr_setpgroup(&attributes.value, 0);

  std::string name(kReaperName);
  char* argv[] = {name.data(), nullptr};
  // The reaper starts with an empty environment.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (const int error = posix_spawn(&pid, program->c_str(), &actions.value, &attributes.value, argv, envp)) {
    return std::unexpected(StartFailure{error, true});
  }
  // The app's copies of the reaper's ends are closed, so end of file on the socket and pipes comes
  // only when the reaper and the run close theirs.
  reaper_end.reset();
  out_write.reset();
  err_write.reset();

  RunTree tree;
  tree.reaper_ = pid;
  // If pidfd_open fails, reaper_exit_ holds nothing and dispose waits in waitpid without a limit.
  tree.reaper_exit_ = support::UniqueFd(pidfd_open(pid, 0));
  tree.control_ = std::make_shared<TreeControl>(std::move(app_end));
  tree.stdout_ = std::move(out_read);
  tree.stderr_ = std::move(err_read);

  const std::string message = encode_launch(launch);
  // A partial send loops for the rest; a send interrupted by a signal is retried.
  for (std::size_t sent = 0; sent < message.size();) {
    const ssize_t wrote = ::send(tree.control_->fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // the reaper has refused it: its report says why
    sent += static_cast<std::size_t>(wrote);
  }
  // The first report: the leader's id, or why there is none.
  std::string received;
  for (;;) {
    char buffer[64];
    const ssize_t got = ::recv(tree.control_->fd(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // The socket closed before any report. The reaper is collected, and reaper_ is set to -1 so
    // that the tree's destructor does not dispose it again.
    if (got <= 0) {
      tree.control_.reset();
      reap(pid);
      tree.reaper_ = -1;
      return std::unexpected(StartFailure{EPIPE, true});
    }
    received.append(buffer, static_cast<std::size_t>(got));
    std::vector<Report> reports = take_reports(received);
    if (reports.empty()) continue;
    // Any report other than kStarted in first place is taken as the failure, and its value as the
    // errno.
    if (reports.front().kind != kStarted) {
      tree.control_.reset();
      reap(pid);
      tree.reaper_ = -1;
      return std::unexpected(StartFailure{static_cast<int>(reports.front().value), false});
    }
    tree.leader_ = static_cast<pid_t>(reports.front().value);
    // What followed at once (a leader that ended straight away) is kept.
    std::string rest;
    // Reports after the first are re-encoded ahead of the unparsed remainder, keeping their order.
    // From "P42\nX0\nZ", pending_ becomes "X0\nZ".
    for (std::size_t i = 1; i < reports.size(); ++i) rest += encode_report(reports[i]);
    tree.pending_ = rest + received;
    break;
  }
  // Parses the kept reports now, so try_wait sees an exit that happened at once.
  tree.read_reports(0);
  return tree;
}

}  // namespace torvane::reaper
