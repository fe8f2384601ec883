/*
 * Runs a thread of its own that turns the watch's folder reports into targeted refreshes.
 * `reported` records each folder's first report time in `pending_` and wakes the thread. The
 * thread sleeps until the earliest folder is due, then moves every due folder out of `pending_`
 * and stamps it in `probed_`. It refreshes those folders with `mutex_` released but under the
 * shared refresh lock, and pushes each project the refresh returns.
 */
#include "app/change_follower.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace torvane::app {

ChangeFollower::ChangeFollower(std::shared_ptr<runner::Runner> runner, GitMemory& memory,
                               std::mutex& refresh_lock, ProjectGitPush push)
    : runner_(std::move(runner)), memory_(memory), refresh_lock_(refresh_lock), push_(std::move(push)) {
  memory_.watch().on_change([this](const std::string& folder) { reported(folder); });
  thread_ = std::jthread([this](std::stop_token stop) { follow(stop); });
}

ChangeFollower::~ChangeFollower() {
  // Cleared before stopping the thread so the watch no longer calls `reported` on an object being
  // destroyed.
  memory_.watch().on_change({});
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void ChangeFollower::reported(const std::string& folder) {
  {
    std::lock_guard lock(mutex_);
    // try_emplace keeps the first report's time, so repeated reports do not delay a folder:
    // reports at t=0s and t=0.8s make it due at t=1s.
    pending_.try_emplace(folder, Clock::now());
  }
  woken_.notify_one();
}

void ChangeFollower::follow(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (pending_.empty()) {
      // Returns on a report or a stop request; the `continue` rechecks the stop before doing
      // anything.
      woken_.wait(lock, stop, [this] { return !pending_.empty(); });
      continue;
    }
    // Due one second after the first report, or two seconds after the last probe if that is later:
    // probed at t=5s and reported at t=5.5s gives max(6.5s, 7s) = 7s.
    const auto due_at = [this](const auto& entry) {
      auto due = entry.second + kChangeGathering;
      if (auto last = probed_.find(entry.first); last != probed_.end()) {
        due = std::max(due, last->second + kChangeSpacing);
      }
      return due;
    };
    auto earliest = Clock::time_point::max();
    for (const auto& entry : pending_) earliest = std::min(earliest, due_at(entry));
    if (Clock::now() < earliest) {
      // The always-false predicate means only the deadline or a stop request ends this wait; the
      // loop then recomputes the due times.
      woken_.wait_until(lock, stop, earliest, [] { return false; });
      continue;
    }
    // Everything due now goes in one refresh.
    const auto now = Clock::now();
    std::vector<std::string> folders;
    for (auto entry = pending_.begin(); entry != pending_.end();) {
      if (due_at(*entry) <= now) {
        folders.push_back(entry->first);
        // Stamped at selection time, so reports arriving during this refresh wait for the spacing
        // from now.
        probed_[entry->first] = now;
        entry = pending_.erase(entry);
      } else {
        ++entry;
      }
    }
    // Released so `reported` can keep queueing folders while a possibly slow refresh runs.
    lock.unlock();
    Result<std::vector<ProjectGit>> written = std::vector<ProjectGit>();
    {
      // Held only around the refresh itself, so it never overlaps another refresh taking the same
      // lock.
      std::lock_guard refreshing(refresh_lock_);
      written = refresh_folders(*runner_, memory_, folders);
    }
    // A store that fails now is read again by the next refresh.
    if (written) {
      // Pushes run outside both locks.
      for (const ProjectGit& changed : *written) push_(changed);
    }
    // Retaken before the loop reads `pending_` and checks for a stop again.
    lock.lock();
  }
}

}  // namespace torvane::app
