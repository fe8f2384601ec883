// Detection: a folder becomes a candidate project (not stored; the caller
// decides). It only reads the folder, and runs the git probe on it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "git/git.hpp"
#include "models/project.hpp"
#include "support/result.hpp"

namespace torvane::projects {

// The refusal of a path that names no folder (a file, a FIFO), here and
// wherever a project's path is taken.
inline constexpr std::string_view kNotADirectory = "Select a directory, not a file.";

// Whether `path` names a folder, links followed.
bool is_directory(const std::string& path);

// Resolves `text` (its errors pass through), then fails with kNotADirectory
// unless it names a folder. Nothing else fails:
// unreadable manifests, an unlistable folder and git failures leave the
// fields they would fill at their defaults. `git_limit` bounds the git probe.
Result<models::Project> detect(std::string_view text,
                               std::chrono::milliseconds git_limit = git::kProbeLimit);

// The two halves of detect, for a caller that probes git its own way: the
// folder `text` names (resolved; failing as detect fails), and the project
// detected there with `git` as its git state, which must be what
// git::inspect of the folder answers.
Result<std::string> detection_folder(std::string_view text);
models::Project detect_in(const std::string& folder, models::GitInfo git);

}  // namespace torvane::projects
