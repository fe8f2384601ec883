#include "reaper/reaper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "ports/run_processes.hpp"
#include "reaper/protocol.hpp"

namespace torvane::reaper {
namespace {

void report(int control, Report line) {
  const std::string text = encode_report(line);
  // A report is far below a socket's buffer; an app that has gone is not
  // told anything.
  while (::send(control, text.data(), text.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Reads the launch message; none when the socket ends first or the message
// is malformed.
std::optional<Launch> read_launch(int control) {
  std::string received;
  std::optional<std::size_t> body_size;
  std::size_t body_start = 0;
  char buffer[65536];
  for (;;) {
    if (!body_size) {
      if (const auto newline = received.find('\n'); newline != std::string::npos) {
        std::size_t size = 0;
        const auto [end, error] = std::from_chars(received.data(), received.data() + newline, size);
        if (error != std::errc() || end != received.data() + newline || size > kMaxLaunchBytes) {
          return std::nullopt;
        }
        body_size = size;
        body_start = newline + 1;
      } else if (received.size() > 32) {
        return std::nullopt;
      }
    }
    if (body_size && received.size() >= body_start + *body_size) {
      if (received.size() != body_start + *body_size) return std::nullopt;
      return decode_launch(std::string_view(received).substr(body_start));
    }
    const ssize_t got = ::read(control, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Forks the leader: a new process group, default signals, an empty mask,
// `cwd`, then the program. The leader's id, or the errno of the failure.
std::pair<pid_t, int> start_leader(Launch& launch) {
  std::vector<std::string> argv_texts;
  argv_texts.push_back(launch.program);
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(launch.environment);

  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return {-1, errno};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(errors[0]);
    ::close(errors[1]);
    return {-1, error};
  }
  if (pid == 0) {
    ::close(errors[0]);
    ::setpgid(0, 0);
    struct sigaction reset {};
    reset.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      ::sigaction(signal_number, &reset, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    int error = 0;
    if (::chdir(launch.cwd.c_str()) != 0) {
      error = errno;
    } else {
      ::execve(launch.program.c_str(), argv.data(), envp.data());
      error = errno;
    }
    while (::write(errors[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(errors[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(errors[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(errors[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {-1, error};
  }
  return {pid, 0};
}

class Tree {
 public:
  Tree(int control, int child_events, pid_t leader)
      : control_(control), child_events_(child_events), leader_(leader) {}

  // Reaps every child that has ended, reporting the leader's status; false
  // once no child is left (nothing descends from here any more). Every
  // child of this program is the run's, so it waits for any (the app never
  // does: its children belong to several owners).
  bool reap() {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        if (pid == leader_) {
          leader_reaped_ = true;
          report(control_, {kExited, status});
        }
        continue;
      }
      if (pid < 0 && errno == EINTR) continue;
      return pid == 0;
    }
  }

  // The signal to the leader's group and to every descendant outside it.
  void signal(int signal_number) {
    const auto listing = ports::list_processes();
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto group = static_cast<std::uint32_t>(leader_);
    std::vector<ports::ProcessStat> members;
    if (listing) members = ports::descendants(*listing, self);
    // The group is the run's while its leader is unreaped or one of the
    // tree is in it: only then can its id not have passed to another.
    const bool group_held = !leader_reaped_ || std::ranges::any_of(members, [&](const ports::ProcessStat& member) {
                              return member.pgid == group;
                            });
    if (group_held) ::kill(-leader_, signal_number);
    for (const ports::ProcessStat& member : members) {
      if (member.state != 'Z' && member.pgid != group) ports::signal_process(member.key, signal_number);
    }
  }

  // SIGKILL to the tree until no child is left. Each round kills all that
  // a listing found; what forked meanwhile is orphaned by its parent's
  // death and so becomes a child of this process, found by the next round.
  void end() {
    int pause_ms = 1;
    while (reap()) {
      signal(SIGKILL);
      // Woken as soon as a child ends; a process that cannot be killed
      // (another user's) is tried again less and less often.
      pollfd wait{child_events_, POLLIN, 0};
      ::poll(&wait, 1, pause_ms);
      drain_child_events();
      pause_ms = std::min(pause_ms * 2, 100);
    }
  }

  void drain_child_events() {
    signalfd_siginfo info;
    while (::read(child_events_, &info, sizeof info) > 0) {
    }
  }

 private:
  int control_;
  int child_events_;
  pid_t leader_;
  bool leader_reaped_ = false;
};

// Standard output and error go to /dev/null once the leader has its own:
// the reaper must not hold the run's output pipes open.
void let_go_of_output() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::close(null);
}

}  // namespace

int serve(int control) {
  for (int ignored : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::signal(ignored, SIG_IGN);
  }
  // Only the standard streams and the socket are kept: nothing else the
  // app had open reaches the run.
  ::close_range(static_cast<unsigned>(control) + 1, ~0U, 0);
  ::fcntl(control, F_SETFD, FD_CLOEXEC);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    report(control, {kFailed, errno});
    return 1;
  }
  std::optional<Launch> launch = read_launch(control);
  if (!launch) {
    report(control, {kFailed, EINVAL});
    return 1;
  }
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signal, nullptr);
  const int child_events = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
  if (child_events < 0) {
    report(control, {kFailed, errno});
    return 1;
  }

  const auto [leader, error] = start_leader(*launch);
  if (leader < 0) {
    report(control, {kFailed, error});
    return 0;
  }
  let_go_of_output();
  report(control, {kStarted, leader});

  Tree tree(control, child_events, leader);
  for (;;) {
    pollfd waits[2] = {{control, POLLIN, 0}, {child_events, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) {
      tree.drain_child_events();
      tree.reap();
    }
    if (waits[0].revents == 0) continue;
    char commands[64];
    const ssize_t got = ::read(control, commands, sizeof commands);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      tree.end();  // the app has ended, or let go of the run
      return 0;
    }
    for (ssize_t i = 0; i < got; ++i) {
      switch (commands[i]) {
        case kTerminate: tree.signal(SIGTERM); break;
        case kKill: tree.signal(SIGKILL); break;
        case kEnd:
          tree.end();
          report(control, {kEmpty, 0});
          return 0;
        default: break;
      }
    }
  }
}

}  // namespace torvane::reaper
