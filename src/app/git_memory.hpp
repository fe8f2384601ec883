// What the git refreshes of the projects read of each folder that the next
// refresh may reuse (the subject of the commit HEAD named), kept by the one
// who owns the refreshes: the managed state for the window.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "git/head_subject.hpp"
#include "models/project.hpp"

namespace torvane::app {

class GitMemory {
 public:
  // What was kept for each project's folder, in the list's order (nothing
  // for a folder not refreshed before).
  std::vector<git::HeadSubject> recall(const std::vector<models::Project>& projects) const;

  // Keeps `known[i]` for the folder of `projects[i]` and forgets every
  // folder not listed, so removed projects leave nothing behind.
  void keep(const std::vector<models::Project>& projects, std::vector<git::HeadSubject> known);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, git::HeadSubject> by_folder_;
};

}  // namespace torvane::app
