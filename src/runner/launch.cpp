#include "runner/launch.hpp"

#include <cerrno>

#include "support/os_error.hpp"

namespace torvane::runner {

std::vector<std::string> launch_environment(std::vector<std::string> base, std::string_view path,
                                            const std::optional<harborwick::CommandIntegration>& integration,
                                            const std::vector<Binding>& bindings) {
  support::set_environment(base, "PATH", path);
  if (integration) support::set_environment(base, "HARBORWICK_BIN", integration->binary);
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

std::expected<support::Child, Refusal> start_command(const LaunchRequest& request) {
  support::SpawnOptions options;
  if (request.integration) {
    options.program = request.integration->shell;
    options.args = {"-c", request.integration->command};
  } else {
    options.program = std::string(kDefaultShell);
    options.args = {"-c", request.command};
  }
  options.environment = request.environment;
  options.cwd = request.cwd;
  options.new_process_group = true;
  options.stdout_stream = support::Stream::kPipe;
  options.stderr_stream = support::Stream::kPipe;
  auto child = support::spawn(options);
  if (!child) {
    return std::unexpected(Refusal{spawn_failure_category(child.error()),
                                   "Could not start command: " + support::os_error(child.error())});
  }
  child->set_kill_group_on_drop(true);
  return std::move(*child);
}

}  // namespace torvane::runner
