// Further actions proposed for a registered project: what detection gives it
// today, its Makefile targets and its script files, minus what it already has.
#pragma once

#include <vector>

#include "models/project.hpp"
#include "support/result.hpp"

namespace torvane::projects {

// Fails only where resolving or detecting the project's path fails, with
// their texts. A suggestion is dropped when one of the project's commands or
// suggestions has the same name (ASCII case ignored) and the same command,
// and when an earlier suggestion has the same Unicode-lower-cased name and
// command. `sortOrder` numbers the rest after the project's commands.
Result<std::vector<models::Preset>> suggestions(const models::Project& project);

}  // namespace torvane::projects
