// The application's managed state: the one Runner, registered by the setup
// step, the save dialog the export command asks, and the one sequence of
// project refreshes (a refresh asked for while one runs waits for it and
// shares the next) with what each leaves for the next, and, where the host
// pushes events, the follower that turns the change watch's reports into
// "project-git" pushes between refreshes. Before setup no Runner is managed
// and the commands that need it answer the state error.
#pragma once

#include <memory>
#include <mutex>

#include "app/change_follower.hpp"
#include "app/git_memory.hpp"
#include "app/project_commands.hpp"
#include "runner/runner.hpp"
#include "support/coalesced_runs.hpp"
#include "app/command_host.hpp"

namespace torvane::app {

class ManagedState {
 public:
  // With `push`, projects whose git state the watch saw change are probed
  // and pushed as they change (see ChangeFollower).
  void manage(std::shared_ptr<runner::Runner> runner, SaveFileDialog save_file, ProjectGitPush push = {}) {
    std::lock_guard lock(mutex_);
    runner_ = std::move(runner);
    save_file_ = std::move(save_file);
    if (push && runner_) {
      follower_ = std::make_unique<ChangeFollower>(runner_, git_memory_, refresh_lock_, std::move(push));
    }
  }

  // Ends the pushes (a probe under way finishes first), before the Runner
  // shuts down.
  void stop_following() {
    std::unique_ptr<ChangeFollower> follower;
    {
      std::lock_guard lock(mutex_);
      follower = std::move(follower_);
    }
  }

  std::shared_ptr<runner::Runner> runner() const {
    std::lock_guard lock(mutex_);
    return runner_;
  }

  // One sequence per mode, so an explicit Refresh never shares an automatic
  // one's answer; the two never run at once either (refresh_lock).
  using Refreshes = support::CoalescedRuns<Result<runner::SnapshotSummary>>;
  Refreshes& refreshes(RefreshMode mode) {
    return mode == RefreshMode::kAll ? all_refreshes_ : changed_refreshes_;
  }
  std::mutex& refresh_lock() { return refresh_lock_; }
  // What one refresh read that the next may reuse.
  GitMemory& git_memory() { return git_memory_; }

  SaveFileDialog save_file() const {
    std::lock_guard lock(mutex_);
    return save_file_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<runner::Runner> runner_;
  SaveFileDialog save_file_;
  Refreshes all_refreshes_;
  Refreshes changed_refreshes_;
  std::mutex refresh_lock_;
  GitMemory git_memory_;
  std::unique_ptr<ChangeFollower> follower_;  // guarded by mutex_; goes before the memory it follows
};

}  // namespace torvane::app
