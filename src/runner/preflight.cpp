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

void redact_checks(std::vector<models::PreflightCheck>& checks, const Secrets& secrets) {
  for (auto& check : checks) {
    check.explanation = redact(check.explanation, secrets);
    // "file:" + a path, "env:" + a name...: the subject is the caller's
    // text and may hold a secret, the kind before it is ours and stays, so
    // the review still tells the kinds apart and matches the ids of two
    // rounds of checks redacted alike.
    if (const auto colon = check.id.find(':'); colon != std::string::npos) {
      check.id = check.id.substr(0, colon + 1) + redact(std::string_view(check.id).substr(colon + 1), secrets);
    }
  }
}

}  // namespace torvane::runner
