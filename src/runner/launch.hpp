// Starting an action's command: the child's environment and the spawn.
//
// The child runs `/bin/sh -c COMMAND`, or the companion integration's shell
// with its wrapped script, in the resolved working directory, as the leader
// of a new process group, with /dev/null on stdin and a pipe each for stdout
// and stderr, under a reaper of its own (reaper/run_tree.hpp). Dropping the
// returned tree ends everything the command started.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harborwick/integration.hpp"
#include "runner/bindings.hpp"
#include "runner/refusal.hpp"
#include "reaper/run_tree.hpp"

namespace torvane::runner {

inline constexpr std::string_view kDefaultShell = "/bin/sh";
// Every run's command gets its run's id in this variable.
inline constexpr std::string_view kRunIdVariable = "TORVANE_RUN_ID";

// The variable a test action's run gets, and its value: test runners (vitest,
// jest, the test scripts of app templates) watch for changes unless they see
// it, and a run has no terminal to quit them from, so the run would never
// give its verdict.
inline constexpr std::string_view kContinuousIntegrationVariable = "CI";
inline constexpr std::string_view kContinuousIntegrationValue = "true";
// The category whose runs get it; a build under CI can fail on warnings, so
// no other does.
inline constexpr std::string_view kTestCategory = "Test";

// `base` with, in this order, a later setting replacing an earlier one:
// PATH = `path`; HARBORWICK_BIN (under the integration only); CI = "true"
// (for an action of `category` "Test" only); each binding; NO_COLOR = "1";
// PYTHONUNBUFFERED = "1". A binding of CI, to any value, the empty one
// included, is what the run gets instead.
std::vector<std::string> launch_environment(std::vector<std::string> base, std::string_view path,
                                            const std::optional<harborwick::CommandIntegration>& integration,
                                            const std::vector<Binding>& bindings,
                                            std::string_view category);

// The refusal category of a failed start: "missing_executable" for ENOENT,
// "permission_denied" for EACCES, "spawn" otherwise.
std::string spawn_failure_category(int error);

struct LaunchRequest {
  std::string command;  // the action's own command text (not redacted)
  std::optional<harborwick::CommandIntegration> integration;
  std::vector<std::string> environment;
  std::string cwd;  // the resolved working directory, as file-system bytes
};

// The started tree, or the refusal "Could not start command: ERROR".
std::expected<reaper::RunTree, Refusal> start_command(const LaunchRequest& request);

// The refusal for a tree that could not be started.
Refusal start_refusal(const reaper::StartFailure& failure);

}  // namespace torvane::runner
