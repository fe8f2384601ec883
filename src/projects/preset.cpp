/*
 * Builds a new action with a fresh id and fixed local defaults, then lets the category turn on
 * confirmation, pinning and persistence.
 */
#include "projects/preset.hpp"

#include <utility>

#include "models/run_state.hpp"

namespace torvane::projects {

models::Preset preset(std::string name, std::string command, std::string category) {
  models::Preset action;
  action.id = models::id();
  action.name = std::move(name);
  action.command = std::move(command);
  action.icon = "Terminal";
  action.environment = "Local";
  action.confirmation_mode = "Never";
  if (category == "Deploy") {
    action.confirmation = true;
    action.confirmation_mode = "Only in Production";
    action.pinned = true;
  } else if (category == "Development") {
    action.pinned = true;
    action.persistent = true;
  } else if (category == "Test" || category == "Build") {
    action.pinned = true;
  }
  // Moved only here because the comparisons above still read it.
  action.category = std::move(category);
  return action;
}

}  // namespace torvane::projects
