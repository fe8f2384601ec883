#include "app/git_memory.hpp"

#include <utility>

namespace torvane::app {

std::vector<GitMemory::Kept> GitMemory::recall(const std::vector<models::Project>& projects) const {
  std::lock_guard lock(mutex_);
  std::vector<Kept> known(projects.size());
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (auto found = by_folder_.find(projects[i].path); found != by_folder_.end()) {
      known[i] = found->second;
    }
  }
  return known;
}

void GitMemory::keep(const std::vector<models::Project>& projects, std::vector<Kept> known) {
  std::unordered_map<std::string, Kept> kept;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < projects.size() && i < known.size(); ++i) {
    kept.insert_or_assign(projects[i].path, std::move(known[i]));
    folders.push_back(projects[i].path);
  }
  watch_->keep_only(folders);
  std::lock_guard lock(mutex_);
  by_folder_ = std::move(kept);
}

}  // namespace torvane::app
