#include "projects/suggestions.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "projects/detect.hpp"
#include "projects/make_targets.hpp"
#include "projects/resolve.hpp"
#include "projects/script_files.hpp"
#include "projects/text.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// A (name, command) pair as one key: the name's length first, so no pair of
// texts can read the same as another.
std::string action_key(std::string_view name, std::string_view command) {
  std::string key = std::to_string(name.size());
  key.push_back(':');
  key.append(name);
  key.append(command);
  return key;
}

// Hashed, so a project with tens of thousands of actions is checked in
// linear time rather than every suggestion against every action.
std::unordered_set<std::string> existing_actions(const models::Project& project) {
  std::unordered_set<std::string> existing;
  existing.reserve(project.commands.size() + project.suggestions.size());
  for (const auto* actions : {&project.commands, &project.suggestions}) {
    for (const models::Preset& action : *actions) {
      existing.insert(action_key(ascii_lower(action.name), action.command));
    }
  }
  return existing;
}

}  // namespace

Result<std::vector<models::Preset>> suggestions(const models::Project& project) {
  Result<std::string> root = resolve(project.path);
  if (!root) return pass_on(std::move(root));
  Result<models::Project> detected = detect(project.path);
  if (!detected) return pass_on(std::move(detected));

  std::vector<models::Preset> list = std::move(detected->commands);
  append_make_targets(*root, list);
  suggestions_visit(*root, *root, 0, project, list);

  const std::unordered_set<std::string> existing = existing_actions(project);
  std::vector<models::Preset> kept;
  std::unordered_set<std::string> seen;
  seen.reserve(list.size());
  for (models::Preset& suggestion : list) {
    if (existing.contains(action_key(ascii_lower(suggestion.name), suggestion.command))) continue;
    if (!seen.insert(action_key(support::to_lower(suggestion.name), suggestion.command)).second) {
      continue;
    }
    kept.push_back(std::move(suggestion));
  }
  for (std::size_t position = 0; position < kept.size(); ++position) {
    kept[position].sort_order = project.commands.size() + position;
  }
  return kept;
}

}  // namespace torvane::projects
