#include "projects/suggestions.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "projects/detect.hpp"
#include "projects/make_targets.hpp"
#include "projects/resolve.hpp"
#include "projects/script_files.hpp"
#include "projects/text.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

bool repeats(const models::Preset& suggestion, const std::vector<models::Preset>& existing) {
  return std::any_of(existing.begin(), existing.end(), [&](const models::Preset& action) {
    return action.command == suggestion.command &&
           equal_ignoring_ascii_case(action.name, suggestion.name);
  });
}

}  // namespace

Result<std::vector<models::Preset>> suggestions(const models::Project& project) {
  Result<std::string> root = resolve(project.path);
  if (!root) return fail(std::move(root.error()));
  Result<models::Project> detected = detect(project.path);
  if (!detected) return fail(std::move(detected.error()));

  std::vector<models::Preset> list = std::move(detected->commands);
  append_make_targets(*root, list);
  suggestions_visit(*root, *root, 0, project, list);

  std::vector<models::Preset> kept;
  std::set<std::pair<std::string, std::string>> seen;
  for (models::Preset& suggestion : list) {
    if (repeats(suggestion, project.commands) || repeats(suggestion, project.suggestions)) continue;
    if (!seen.emplace(support::to_lower(suggestion.name), suggestion.command).second) continue;
    kept.push_back(std::move(suggestion));
  }
  for (std::size_t position = 0; position < kept.size(); ++position) {
    kept[position].sort_order = project.commands.size() + position;
  }
  return kept;
}

}  // namespace torvane::projects
