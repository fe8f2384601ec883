// Keeping a run inside its project: the working directory of an action, and
// the paths an action's policy names (required files, expected artifacts,
// backup destinations), resolved relative to that directory.
//
// Containment is decided by whole path components on normalised forms, so
// /proj-2 is not inside /proj, and "/proj/." or "/proj/" is /proj itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "models/project.hpp"
#include "support/result.hpp"

namespace torvane::execution {

// The canonical directory the action runs in: the project's resolved root
// joined with the action's `cwd` (empty: the root; absolute: replaces it).
// Errors: the project resolution's own text, "Working directory is missing or
// inaccessible", "Working directory must be inside the registered project"
// (also for a file), "Working directory is not readable".
Result<std::filesystem::path> cwd(const models::Project& project, const models::Preset& preset);

// The same rules, given the project's canonical root.
Result<std::filesystem::path> cwd_within(const std::filesystem::path& root, std::string_view action_cwd);

// `base` (canonical) joined with `relative`, not canonicalized. Refuses an
// empty or absolute path and any ".." ("Use a relative path without parent
// traversal"), and a path whose nearest existing ancestor (links followed)
// lies outside `base` ("Path escapes the working directory"); "Invalid path"
// when no ancestor exists, "Path inaccessible" when it cannot be resolved.
Result<std::filesystem::path> local_path(const std::filesystem::path& base, std::string_view relative);

// Whether `path` is `base` or lies below it, by whole components of the
// lexically normalised forms (no file-system access).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Lexically normal, without a trailing separator ("/a/b/." is "/a/b").
std::filesystem::path normalised(const std::filesystem::path& path);

// The path as UTF-8 text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace torvane::execution
