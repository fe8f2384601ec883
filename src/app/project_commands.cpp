#include "app/project_commands.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/git.hpp"
#include "projects/detect.hpp"
#include "projects/scan.hpp"
#include "projects/suggestions.hpp"
#include "storage/storage.hpp"

namespace torvane::app {

Result<models::Project> detect_project(const std::string& path) { return projects::detect(path); }

Result<std::vector<models::Project>> scan_projects(const std::string& path) {
  return projects::scan(path);
}

Result<std::vector<models::Preset>> suggest_actions(runner::Runner& runner,
                                                    const std::string& project_id) {
  auto stored = runner.storage().projects();
  if (!stored) return pass_on(std::move(stored));
  const auto project = runner::find_project(std::move(*stored), project_id);
  if (!project) return fail(kProjectNotRegistered);
  return projects::suggestions(*project);
}

Result<void> remove_project(runner::Runner& runner, const std::string& project_id) {
  auto removed = runner.remove_project(project_id);
  if (!removed) return pass_on(std::move(removed));
  if (!*removed) return fail(kProjectHasLiveRuns);
  return {};
}

Result<std::uint64_t> history_retention(runner::Runner& runner,
                                        std::optional<std::uint64_t> count) {
  if (count) {
    if (auto set = runner.storage().set_retention(*count); !set) {
      return pass_on(std::move(set));
    }
  }
  return runner.storage().retention();
}

std::vector<models::GitInfo> probe_projects(const std::vector<models::Project>& projects,
                                            std::vector<git::HeadSubject>& known,
                                            std::size_t at_once) {
  std::vector<models::GitInfo> probed(projects.size());
  known.resize(projects.size());
  std::atomic<std::size_t> next{0};
  auto probe_next = [&] {
    for (std::size_t i = next++; i < projects.size(); i = next++) {
      probed[i] = git::inspect(projects[i].path, known[i]);
    }
  };
  {
    std::vector<std::jthread> probers;
    const std::size_t wanted = std::min(at_once, projects.size());
    try {
      while (probers.size() < wanted) probers.emplace_back(probe_next);
    } catch (const std::system_error&) {
      // No thread to spare: the probers started (or this thread) do all.
    }
    if (probers.empty()) probe_next();
  }
  return probed;
}

Result<runner::SnapshotSummary> refresh_projects(runner::Runner& runner, GitMemory& memory) {
  auto loaded = runner.storage().projects();
  if (!loaded) return pass_on(std::move(loaded));
  // git may take long; no lock is held while it runs.
  std::vector<git::HeadSubject> known = memory.recall(*loaded);
  std::vector<models::GitInfo> probed = probe_projects(*loaded, known, kProbesAtOnce);
  memory.keep(*loaded, std::move(known));
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < loaded->size(); ++i) index.emplace((*loaded)[i].id, i);
  // The projects as stored now: a save or removal since the refresh began
  // wins over the copies loaded above.
  auto updated = runner.update_projects([&](models::Project& stored) {
    auto found = index.find(stored.id);
    if (found == index.end()) return false;  // saved since the refresh began
    const std::size_t i = found->second;
    // Moved to another folder: the git state read belongs to nothing
    // stored now. Unchanged: nothing to write.
    if (stored.path != (*loaded)[i].path || stored.git == probed[i]) return false;
    stored.git = std::move(probed[i]);
    return true;
  });
  if (!updated) return pass_on(std::move(updated));
  return runner.snapshot_summary();
}

}  // namespace torvane::app
