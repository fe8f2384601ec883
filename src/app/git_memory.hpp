// What the git refreshes of the projects know of each folder between
// refreshes, kept by the one who owns the refreshes (the managed state for
// the window): the state its last full probe read, the subject of the
// commit HEAD named, and the watch that tells whether the folder changed
// since that probe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "git/change_watch.hpp"
#include "git/head_subject.hpp"
#include "models/project.hpp"

namespace torvane::app {

class GitMemory {
 public:
  struct Kept {
    git::HeadSubject subject;
    // What the folder's last full probe that answered read; none before.
    std::optional<models::GitInfo> info;
  };

  explicit GitMemory(std::unique_ptr<git::ChangeWatch> watch = git::make_change_watch())
      : watch_(std::move(watch)) {}

  // What was kept for each project's folder, in the list's order (nothing
  // for a folder not refreshed before).
  std::vector<Kept> recall(const std::vector<models::Project>& projects) const;

  // Keeps `known[i]` for the folder of `projects[i]` and forgets (and stops
  // watching) every folder not listed, so removed projects leave nothing
  // behind.
  void keep(const std::vector<models::Project>& projects, std::vector<Kept> known);

  git::ChangeWatch& watch() { return *watch_; }

 private:
  std::unique_ptr<git::ChangeWatch> watch_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Kept> by_folder_;
};

}  // namespace torvane::app
