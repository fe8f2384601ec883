#include "app/project_commands.hpp"

#include <algorithm>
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
  auto active = runner.active().lock();
  if (!active) return pass_on(std::move(active));
  const bool live = std::ranges::any_of(
      **active, [&](const auto& entry) { return entry.second.run.project_id == project_id; });
  if (live) return fail(kProjectHasLiveRuns);
  // Still under the lock: a confirmation checks the project under it too.
  return runner.storage().remove_project(project_id);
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

Result<models::Snapshot> refresh_projects(runner::Runner& runner) {
  auto loaded = runner.storage().projects();
  if (!loaded) return pass_on(std::move(loaded));
  for (const models::Project& project : *loaded) {
    // git may take long; no lock is held while it runs.
    models::GitInfo git = git::inspect(project.path);
    auto active = runner.active().lock();
    if (!active) return pass_on(std::move(active));
    // The project as stored now: a save or removal since the refresh began
    // wins over the copy loaded above.
    auto current = runner.storage().projects();
    if (!current) return pass_on(std::move(current));
    auto fresh = runner::find_project(std::move(*current), project.id);
    // Gone, or moved to another folder: the git state read belongs to nothing
    // stored now.
    if (!fresh || fresh->path != project.path) continue;
    fresh->git = std::move(git);
    if (auto saved = runner.storage().save_project(*fresh); !saved) {
      return pass_on(std::move(saved));
    }
  }
  return runner.snapshot();
}

}  // namespace torvane::app
