#include "app/project_commands.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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
  run_at_once(projects.size(), at_once,
              [&](std::size_t i) { probed[i] = git::inspect(projects[i].path, known[i]); });
  return probed;
}

void run_at_once(std::size_t count, std::size_t at_once, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto work_next = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::jthread> workers;
  const std::size_t wanted = std::min(at_once, count);
  try {
    while (workers.size() < wanted) workers.emplace_back(work_next);
  } catch (const std::system_error&) {
    // No thread to spare: the workers started (or this thread) do all.
  }
  if (workers.empty()) work_next();
}

namespace {

// The body of both refreshes: probes the projects `mode` names among those
// `selected` (all when null), then writes what changed, each written state
// added to `written` when given.
Result<void> refresh(runner::Runner& runner, GitMemory& memory, RefreshMode mode,
                     const std::unordered_set<std::string>* selected, std::chrono::milliseconds limit,
                     std::vector<ProjectGit>* written) {
  auto loaded = runner.storage().projects();
  if (!loaded) return pass_on(std::move(loaded));
  std::vector<GitMemory::Kept> kept = memory.recall(*loaded);
  git::ChangeWatch& watch = memory.watch();
  // What each project's state is now: none where a probe could not tell
  // (the stored state then stays).
  std::vector<std::optional<models::GitInfo>> known(loaded->size());
  std::vector<std::size_t> to_probe;
  for (std::size_t i = 0; i < loaded->size(); ++i) {
    const std::string& folder = (*loaded)[i].path;
    if (selected && !selected->contains(folder)) continue;
    if (mode == RefreshMode::kChanged && kept[i].info && !watch.changed(folder)) {
      known[i] = kept[i].info;
    } else {
      to_probe.push_back(i);
    }
  }
  // git may take long; no lock is held while it runs.
  run_at_once(to_probe.size(), kProbesAtOnce, [&](std::size_t n) {
    const std::size_t i = to_probe[n];
    const std::string& folder = (*loaded)[i].path;
    // Armed first: what changes while git reads is seen by the next refresh.
    watch.arm(folder);
    git::Inspection inspection = git::inspect_for_refresh(folder, kept[i].subject, limit, &watch);
    if (!inspection.info) return;
    watch.settle(folder, inspection.sources);
    kept[i].info = inspection.info;
    known[i] = std::move(inspection.info);
  });
  memory.keep(*loaded, std::move(kept));
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < loaded->size(); ++i) index.emplace((*loaded)[i].id, i);
  // The projects as stored now: a save or removal since the refresh began
  // wins over the copies loaded above.
  auto updated = runner.update_projects([&](models::Project& stored) {
    auto found = index.find(stored.id);
    if (found == index.end()) return false;  // saved since the refresh began
    const std::size_t i = found->second;
    // Moved to another folder: the git state read belongs to nothing
    // stored now. Not known: the last known state stays. Unchanged:
    // nothing to write.
    if (stored.path != (*loaded)[i].path || !known[i] || stored.git == *known[i]) return false;
    stored.git = std::move(*known[i]);
    if (written) written->push_back({stored.id, stored.git});
    return true;
  });
  if (!updated) return pass_on(std::move(updated));
  return {};
}

}  // namespace

Result<runner::SnapshotSummary> refresh_projects(runner::Runner& runner, GitMemory& memory,
                                                 RefreshMode mode, std::chrono::milliseconds limit) {
  if (auto refreshed = refresh(runner, memory, mode, nullptr, limit, nullptr); !refreshed) {
    return pass_on(std::move(refreshed));
  }
  return runner.snapshot_summary();
}

Result<std::vector<ProjectGit>> refresh_folders(runner::Runner& runner, GitMemory& memory,
                                                const std::vector<std::string>& folders,
                                                std::chrono::milliseconds limit) {
  const std::unordered_set<std::string> selected(folders.begin(), folders.end());
  std::vector<ProjectGit> written;
  if (auto refreshed = refresh(runner, memory, RefreshMode::kChanged, &selected, limit, &written); !refreshed) {
    return pass_on(std::move(refreshed));
  }
  return written;
}

}  // namespace torvane::app
