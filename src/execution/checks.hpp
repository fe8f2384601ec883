// Preflight checks: what the review shows before an action may run. The
// checks decide nothing themselves; the caller fails a run on a "blocked"
// record (or a "warning" under a policy that denies warnings).
//
// Invariants: records come in one fixed order of kinds (directory,
// definition, command-impact, env:, tool:, shell-analysis, disk-space,
// script-file, package-script, file:, artifact:, git, deployment-branch,
// deployment-target, deployment-auth), so the same project state always
// gives the same list apart from the durations; an explanation puts its
// subject first and never holds a variable's value. Nothing on disk changes.
#pragma once

#include <string_view>
#include <vector>

#include "models/project.hpp"
#include "models/run.hpp"

namespace torvane::execution {

inline constexpr std::uint64_t kPackageJsonMaxBytes = 1048576;

// The checks for one action of a project, with `search_path` the launch PATH
// (":" separated) that tool checks search. Never fails: every problem is a
// record. The texts are not redacted; the caller redacts them.
std::vector<models::PreflightCheck> checks(const models::Project& project,
                                           const models::Preset& preset,
                                           std::string_view search_path);

}  // namespace torvane::execution
