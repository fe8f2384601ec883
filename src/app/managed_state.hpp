// The application's managed state: the one Runner, registered by the setup
// step, the save dialog the export command asks, and the one sequence of
// project refreshes (a refresh asked for while one runs waits for it and
// shares the next) with what each leaves for the next. Before setup no Runner
// is managed and the commands that need it answer the state error.
#pragma once

#include <memory>
#include <mutex>

#include "app/git_memory.hpp"
#include "app/project_commands.hpp"
#include "runner/runner.hpp"
#include "support/coalesced_runs.hpp"
#include "app/command_host.hpp"

namespace torvane::app {

class ManagedState {
 public:
  void manage(std::shared_ptr<runner::Runner> runner, SaveFileDialog save_file) {
    std::lock_guard lock(mutex_);
    runner_ = std::move(runner);
    save_file_ = std::move(save_file);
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
};

}  // namespace torvane::app
