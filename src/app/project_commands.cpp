#include "app/project_commands.hpp"

#include <utility>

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

Result<runner::SnapshotSummary> refresh_projects(runner::Runner& runner) {
  auto loaded = runner.storage().projects();
  if (!loaded) return pass_on(std::move(loaded));
  for (const models::Project& project : *loaded) {
    // git may take long; no lock is held while it runs.
    models::GitInfo git = git::inspect(project.path);
    // The project as stored now: a save or removal since the refresh began
    // wins over the copy loaded above.
    auto updated = runner.update_project(project.id, [&](models::Project& stored) {
      // Moved to another folder: the git state read belongs to nothing
      // stored now.
      if (stored.path != project.path) return false;
      stored.git = std::move(git);
      return true;
    });
    if (!updated) return pass_on(std::move(updated));
  }
  return runner.snapshot_summary();
}

}  // namespace torvane::app
