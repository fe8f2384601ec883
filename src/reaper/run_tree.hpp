// The app's side of a run's reaper (see reaper.hpp): starts the reaper with
// the run's command, and owns it until the run's tree is gone.
//
// The run's leader is the reaper's child, not the app's: its end and wait
// status come as the reaper's report, and every signal to the run goes
// through the reaper, which alone knows the whole tree. Dropping a RunTree
// tells the reaper to end the tree, then reaps the reaper.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "reaper/protocol.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace torvane::reaper {

// The name of the reaper program, and where it is looked for: beside the
// running executable (a build tree), then in ../libexec/torvane/ from it
// (an installation).
inline constexpr std::string_view kReaperName = "torvane-reaper";
std::optional<std::string> reaper_program();

// The command channel to a reaper, shared by the run's supervisor and the
// Runner's shutdown. Sending never blocks for long and never fails: a
// reaper that has gone is ignored.
class TreeControl {
 public:
  explicit TreeControl(support::UniqueFd socket) : socket_(std::move(socket)) {}
  int fd() const { return socket_.get(); }
  void send(char command) const;

 private:
  support::UniqueFd socket_;
};

// Why a tree could not be started: the errno of the failed start (of the
// command, or of the reaper when `reaper` is set).
struct StartFailure {
  int error = 0;
  bool reaper = false;
};

class RunTree {
 public:
  RunTree() = default;
  RunTree(RunTree&& other) noexcept;
  RunTree& operator=(RunTree&& other) noexcept;
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;
  ~RunTree();

  // The leader's id, which is also its group's.
  pid_t pid() const { return leader_; }
  pid_t reaper() const { return reaper_; }
  const std::shared_ptr<TreeControl>& control() const { return control_; }

  // The app's ends of the leader's output pipes; empty once taken.
  support::UniqueFd take_stdout() { return std::move(stdout_); }
  support::UniqueFd take_stderr() { return std::move(stderr_); }

  // Readable when the reaper reports (or ends); -1 without a tree.
  int exit_fd() const { return control_ ? control_->fd() : -1; }

  // The leader's end: its status, or an error when the reaper ended
  // without reporting it. nullopt while the leader runs (or the limit
  // passed first).
  std::optional<Result<support::ExitStatus>> try_wait();
  std::optional<Result<support::ExitStatus>> wait_for(std::chrono::milliseconds limit);

  // SIGTERM or SIGKILL to the run's group and everything that descends
  // from the reaper outside it.
  void signal(int signal_number) const;
  // Tells the reaper to end the whole tree (SIGKILL until nothing is left).
  void end() const;
  // Whether the reaper reported the tree empty within `limit` (after end).
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  friend std::expected<RunTree, StartFailure> start_tree(const Launch& launch);
  // Takes in what the reaper has reported, waiting at most `wait_ms` for
  // something to come (0: only what is there).
  void read_reports(int wait_ms);
  void dispose();

  pid_t leader_ = -1;
  pid_t reaper_ = -1;
  support::UniqueFd reaper_exit_;  // a pidfd of the reaper
  std::shared_ptr<TreeControl> control_;
  std::string pending_;  // report bytes short of a line
  std::optional<Result<support::ExitStatus>> exited_;
  bool empty_ = false;
  bool closed_ = false;  // the reaper's end of the socket has closed
  support::UniqueFd stdout_;
  support::UniqueFd stderr_;
};

// Starts the reaper with an empty environment and in a group of its own,
// hands it the launch (the leader gets two new pipes as its standard
// output and error, /dev/null as its input) and waits for the leader's id.
std::expected<RunTree, StartFailure> start_tree(const Launch& launch);

}  // namespace torvane::reaper
