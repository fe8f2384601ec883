// save_project: the rules a project must meet to be stored, checked in a
// fixed order so that the page always sees the same first problem.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "execution/policy.hpp"
#include "execution/working_directory.hpp"
#include "app/project_commands.hpp"
#include "projects/detect.hpp"
#include "projects/resolve.hpp"
#include "storage/storage.hpp"
#include "support/os_error.hpp"
#include "support/text.hpp"

namespace torvane::app {
namespace {

constexpr std::string_view kConfirmationModes[] = {"Only in Production", "Always", "Never"};

bool blank(std::string_view text) { return support::trim(text).empty(); }

// Commands first, then suggestions: the order both passes walk.
std::vector<models::Preset*> all_actions(models::Project& project) {
  std::vector<models::Preset*> actions;
  for (auto& action : project.commands) actions.push_back(&action);
  for (auto& action : project.suggestions) actions.push_back(&action);
  return actions;
}

bool allowed_shortcut(std::string_view upper) {
  if (upper.size() != 1) return false;
  const char c = upper.front();
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// Policy, identity, confirmation mode and shortcut of every action; the
// first problem found is the answer. The repeat tests are hashed, so a
// project with hundreds of thousands of actions is checked in linear time.
Result<void> check_actions(const std::vector<models::Preset*>& actions) {
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> shortcuts;
  ids.reserve(actions.size());
  for (const models::Preset* action : actions) {
    if (auto policy = execution::validate_policy(*action); !policy) return policy;
    if (blank(action->name) || blank(action->command) || !ids.insert(action->id).second) {
      return fail(kActionIncomplete);
    }
    const std::string& mode = action->confirmation_mode;
    if (!mode.empty() && std::ranges::find(kConfirmationModes, mode) == std::end(kConfirmationModes)) {
      return fail(kUnknownConfirmationMode);
    }
    if (!action->keyboard_shortcut.empty()) {
      std::string upper = support::to_upper(support::trim(action->keyboard_shortcut));
      if (!allowed_shortcut(upper)) return fail(kShortcutMalformed);
      if (!shortcuts.insert(std::move(upper)).second) return fail(kShortcutRepeated);
    }
  }
  return {};
}

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// The canonical form of a path, links followed; the system's text on failure.
Result<std::filesystem::path> canonical_folder(const std::filesystem::path& path) {
  // A NUL would cut the path short at the system call.
  if (path.native().find('\0') != std::string::npos) return fail(support::os_error(EINVAL));
  const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return fail(support::last_os_error());
  return std::filesystem::path(resolved.get());
}

// Every action's folder must exist and lie inside the project's root.
Result<void> check_directories(const std::filesystem::path& root,
                               const std::vector<models::Preset*>& actions) {
  for (const models::Preset* action : actions) {
    const std::filesystem::path joined = action->cwd.empty() ? root : root / action->cwd;
    auto folder = canonical_folder(joined);
    if (!folder) return pass_on(std::move(folder));
    if (!execution::is_within(*folder, root)) return fail(kDirectoryOutside);
  }
  return {};
}

void renumber(std::vector<models::Preset>& actions) {
  for (std::size_t index = 0; index < actions.size(); ++index) actions[index].sort_order = index;
}

}  // namespace

Result<models::Project> save_project(runner::Runner& runner, models::Project project) {
  if (project.commands.size() + project.suggestions.size() > kMaxProjectActions) {
    return fail(kTooManyActions);
  }
  auto resolved = projects::resolve(project.path);
  if (!resolved) return pass_on(std::move(resolved));
  // As detection refuses it: a FIFO or a file would be handed to the
  // editor and refused at every run's preflight.
  if (!projects::is_directory(*resolved)) return fail(projects::kNotADirectory);
  // The folder checks below use the path's real bytes; the record keeps text.
  const std::filesystem::path root(*resolved);
  project.path = support::decode_lossy(*resolved);

  if (blank(project.name)) return fail(kNameRequired);

  auto stored = runner.storage().projects();
  if (!stored) return pass_on(std::move(stored));
  for (const models::Project& other : *stored) {
    if (other.path == project.path && other.id != project.id) {
      return fail(already_registered(project.path));
    }
  }

  const std::vector<models::Preset*> actions = all_actions(project);
  if (auto checked = check_actions(actions); !checked) return pass_on(checked);
  if (auto inside = check_directories(root, actions); !inside) {
    return pass_on(inside);
  }
  renumber(project.commands);
  renumber(project.suggestions);

  if (auto saved = runner.save_project(project); !saved) return pass_on(std::move(saved));
  return project;
}

}  // namespace torvane::app
