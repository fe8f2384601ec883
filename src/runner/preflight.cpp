#include "runner/preflight.hpp"

#include "execution/checks.hpp"
#include "execution/working_directory.hpp"
#include "git/git.hpp"

namespace torvane::runner {

PreflightOutcome preflight(const models::Project& project, const models::Preset& preset,
                           std::string_view search_path) {
  PreflightOutcome outcome;
  outcome.checks = execution::checks(project, preset, search_path);
  if (auto resolved = execution::cwd(project, preset)) {
    outcome.cwd = *std::move(resolved);
    outcome.git = git::inspect(outcome.cwd->string());
  }
  return outcome;
}

void redact_explanations(std::vector<models::PreflightCheck>& checks, const Secrets& secrets) {
  for (auto& check : checks) check.explanation = redact(check.explanation, secrets);
}

}  // namespace torvane::runner
