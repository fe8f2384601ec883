// Between automatic refreshes, the change watch's reports become pushes: a
// folder the watch reports changed is probed, together with every folder
// reported within a second after it, by a refresh of those folders alone
// (never beside another refresh: it takes the refreshes' lock), and each
// project whose git state that changed is handed to `push`. A folder is
// probed at most once every two seconds: reports meanwhile wait for its
// turn, so a burst of writes costs one probe per two seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/git_memory.hpp"
#include "app/project_commands.hpp"
#include "runner/runner.hpp"

namespace torvane::app {

using ProjectGitPush = std::function<void(const ProjectGit& changed)>;

inline constexpr std::chrono::milliseconds kChangeGathering{1000};
inline constexpr std::chrono::milliseconds kChangeSpacing{2000};

class ChangeFollower {
 public:
  // Listens to `memory`'s watch from now on; `refresh_lock` is the one the
  // other refreshes take. Everything given must outlive the follower.
  ChangeFollower(std::shared_ptr<runner::Runner> runner, GitMemory& memory, std::mutex& refresh_lock,
                 ProjectGitPush push);
  // Stops listening and waits for a probe under way.
  ~ChangeFollower();

  ChangeFollower(const ChangeFollower&) = delete;
  ChangeFollower& operator=(const ChangeFollower&) = delete;

 private:
  using Clock = std::chrono::steady_clock;

  void reported(const std::string& folder);
  void follow(std::stop_token stop);

  const std::shared_ptr<runner::Runner> runner_;
  GitMemory& memory_;
  std::mutex& refresh_lock_;
  const ProjectGitPush push_;
  std::mutex mutex_;
  std::condition_variable_any woken_;
  // Guarded by mutex_: folders reported and not probed since, with when
  // they were first reported; when each folder was last probed.
  std::map<std::string, Clock::time_point> pending_;
  std::unordered_map<std::string, Clock::time_point> probed_;
  std::jthread thread_;  // last: it stops before the rest goes
};

}  // namespace torvane::app
