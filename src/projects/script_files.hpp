// Action suggestions from the script files under a project's scripts/,
// tools/ and bin/ folders (shell, Python, JavaScript, TypeScript).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "models/project.hpp"

namespace torvane::projects {

inline constexpr int kSuggestionsMaxDepth = 5;  // the project folder is depth 0
inline constexpr std::size_t kSuggestionsMaxEntries = 80;

// Walks `folder` (inside `root`, the resolved project folder) in listing
// order, appending one action per script file, until `list` holds
// kSuggestionsMaxEntries entries (counting what was there before). Symbolic
// links are skipped; .git, virtual environments and heavy build folders are
// not entered. The action runs in the project folder (empty `cwd`), where its
// command names the script by its path relative to that folder; a shell
// script runs under the shell its first line names (projects/shebang.hpp),
// or else under sh; a Python script under the project's interpreter
// (projects/python_command.hpp); a TypeScript file only where the root's
// package.json declares tsx, which then runs it.
void suggestions_visit(const std::string& root, const std::string& folder, int depth,
                       const models::Project& project, std::vector<models::Preset>& list);

}  // namespace torvane::projects
