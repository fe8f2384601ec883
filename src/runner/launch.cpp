/*
 * Builds a run's child environment and starts its command through the reaper, turning a failed
 * start into a Refusal with a category. start_command picks the integration's shell and script, or
 * /bin/sh -c with the action's command, and passes any start error to start_refusal.
 */
#include "runner/launch.hpp"

#include <cerrno>

#include "support/os_error.hpp"

namespace torvane::runner {

std::vector<std::string> launch_environment(std::vector<std::string> base, std::string_view path,
                                            const std::optional<harborwick::CommandIntegration>& integration,
                                            const std::vector<Binding>& bindings,
                                            std::string_view category) {
  // Each set replaces an earlier value of the name, so the order of these calls is the precedence:
  // bindings override PATH, HARBORWICK_BIN and CI, and the last two settings override any binding.
  support::set_environment(base, "PATH", path);
  if (integration) support::set_environment(base, "HARBORWICK_BIN", integration->binary);
  // An exact, case-sensitive match, so "test" does not qualify.
  if (category == kTestCategory) {
    support::set_environment(base, kContinuousIntegrationVariable, kContinuousIntegrationValue);
  }
  for (const Binding& binding : bindings) support::set_environment(base, binding.name, binding.value);
  support::set_environment(base, "NO_COLOR", "1");
  support::set_environment(base, "PYTHONUNBUFFERED", "1");
  return base;
}

std::string spawn_failure_category(int error) {
  if (error == ENOENT) return "missing_executable";
  if (error == EACCES) return "permission_denied";
  return "spawn";
}

Refusal start_refusal(const reaper::StartFailure& failure) {
  // A reaper failure is always categorised "spawn", whatever its error number.
  if (failure.reaper) {
    // Without its reaper a run could leave processes behind: none is started.
    return Refusal{"spawn", "Could not start command: the run's reaper (" + std::string(reaper::kReaperName) +
                                ") could not be started: " + support::os_error(failure.error)};
  }
  return Refusal{spawn_failure_category(failure.error),
                 "Could not start command: " + support::os_error(failure.error)};
}

std::expected<reaper::RunTree, Refusal> start_command(const LaunchRequest& request) {
  reaper::Launch launch;
  if (request.integration) {
    launch.program = request.integration->shell;
    launch.args = {"-c", request.integration->command};
  } else {
    launch.program = std::string(kDefaultShell);
    launch.args = {"-c", request.command};
  }
  launch.environment = request.environment;
  launch.cwd = request.cwd;
  auto tree = reaper::start_tree(launch);
  // The start error is mapped here, so callers see only a Refusal.
  if (!tree) return std::unexpected(start_refusal(tree.error()));
  return std::move(*tree);
}

}  // namespace torvane::runner
