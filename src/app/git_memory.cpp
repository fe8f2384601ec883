#include "app/git_memory.hpp"

#include <utility>

namespace torvane::app {

std::vector<git::HeadSubject> GitMemory::recall(const std::vector<models::Project>& projects) const {
  std::lock_guard lock(mutex_);
  std::vector<git::HeadSubject> known(projects.size());
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (auto found = by_folder_.find(projects[i].path); found != by_folder_.end()) {
      known[i] = found->second;
    }
  }
  return known;
}

void GitMemory::keep(const std::vector<models::Project>& projects,
                     std::vector<git::HeadSubject> known) {
  std::unordered_map<std::string, git::HeadSubject> kept;
  for (std::size_t i = 0; i < projects.size() && i < known.size(); ++i) {
    kept.insert_or_assign(projects[i].path, std::move(known[i]));
  }
  std::lock_guard lock(mutex_);
  by_folder_ = std::move(kept);
}

}  // namespace torvane::app
