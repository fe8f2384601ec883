// Runner::prepare: from a request to run a saved action to a stored run that
// passed its preflight and waits in `pending` for confirmation.
//
// Each state is saved before it is pushed: "queued" (revision 0),
// "preflighting" (1), then "awaiting_confirmation" (2) or "failed". An
// error after the run's first save ends it (end_on_error): no run is left
// active without a review that someone can confirm or cancel.
#include <algorithm>

#include "execution/launch_path.hpp"
#include "execution/policy.hpp"
#include "execution/working_directory.hpp"
#include "models/run_state.hpp"
#include "runner/preflight.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"

namespace torvane::runner {

namespace {

// Summary texts of the three refusals; the tests compare them verbatim.
constexpr std::string_view kPreflightBlocked = "Preflight blocked execution. No command was started.";
constexpr std::string_view kReviewExpired = "Confirmation expired. Review a new execution request.";
constexpr std::string_view kTooManyReviews = "Too many pending requests. Cancel an existing review.";

// Builds the run in its queued state. The command is stored only in redacted form. cwd starts as
// the project path and is replaced only if preflight resolves the directory. The correlation id is
// a second fresh id, distinct from the run id. The first transition records queued.
models::Run new_run(const models::Project& project, const models::Preset& preset,
                    const Secrets& secrets, std::optional<std::string> retry_of) {
  models::Run run;
  run.id = models::id();
  run.project_id = project.id;
  run.project_name = project.name;
  run.preset_id = preset.id;
  run.name = preset.name;
  run.command = redact(preset.command, secrets);
  run.cwd = project.path;
  run.category = preset.category;
  run.environment = preset.environment;
  run.started_at = models::now();
  run.status = models::RunStatus::kQueued;
  run.details.risk = execution::risk(preset);
  run.details.trigger_source = "manual";
  run.details.correlation_id = models::id();
  run.details.retry_of = std::move(retry_of);
  run.details.log_reference = "sqlite:runs/" + run.id;
  run.details.transitions.push_back({models::RunStatus::kQueued, models::now()});
  return run;
}

// A blocked check always stops the run; a warning stops it only when the preset's policy sets
// deny_warnings.
bool blocks(const models::PreflightCheck& check, bool deny_warnings) {
  return check.result == models::CheckResult::kBlocked || (deny_warnings && check.result == models::CheckResult::kWarning);
}

}  // namespace

Result<models::Run> Runner::prepare(const std::string& project_id, const std::string& preset_id,
                                    std::optional<std::string> retry_of) {
  auto projects = storage_->projects();
  // Nothing is stored yet, so failures before the first save are passed on without ending any run.
  if (!projects) return pass_on(projects);
  auto project = find_project(std::move(*projects), project_id);
  if (!project) return fail("Project not registered");
  const auto found = std::ranges::find(project->commands, preset_id, &models::Preset::id);
  if (found == project->commands.end()) return fail("Action is not approved for this project");
  // Copied, because `found` points into project->commands and the project is moved into the Review
  // at the end.
  const models::Preset preset = *found;

  // Only existence and a matching project and preset are checked; the original's status is not.
  if (retry_of) {
    auto original = storage_->run(*retry_of);
    if (!original) return pass_on(original);
    if (!*original) return fail("Original execution is unavailable");
    if ((*original)->project_id != project->id || (*original)->preset_id != preset.id) {
      return fail("Retry must reference the same project and action");
    }
  }

  const Secrets secrets = known_secrets(preset);
  models::Run run = new_run(*project, preset, secrets, std::move(retry_of));
  // If this first save fails, no run exists in the store, so the error is passed on plainly.
  if (auto recorded = record(run); !recorded) return pass_on(recorded);
  if (auto moved = run.transition(models::RunStatus::kPreflighting); !moved) {
    return end_on_error(std::move(run), moved.error());
  }
  if (auto recorded = record(run); !recorded) return end_on_error(std::move(run), recorded.error());

  const std::string search_path = execution::execution_path();
  // The hook runs inside the job, so an exception it throws ends the run like one from a probe.
  auto outcome = run_preflight_job([&] {
    preflight_hook_();
    return preflight(*project, preset, search_path);
  });
  if (!outcome) return end_on_error(std::move(run), outcome.error());

  run.details.preflight = std::move(outcome->checks);
  // Redacted before the next save or push, so no stored or pushed state carries a secret from a
  // check.
  redact_checks(run.details.preflight, secrets);
  // An unresolved directory leaves the project path in place, and git stays empty.
  if (outcome->cwd) run.cwd = execution::path_text(*outcome->cwd);
  run.branch = std::move(outcome->git.branch);
  run.commit = std::move(outcome->git.commit);

  const bool deny_warnings = preset.policy.deny_warnings;
  if (std::ranges::any_of(run.details.preflight,
                          [&](const auto& check) { return blocks(check, deny_warnings); })) {
    // refuse ends the run as failed from preflighting, with category "preflight".
    return refuse(std::move(run), {"preflight", std::string(kPreflightBlocked)});
  }

  if (auto moved = run.transition(models::RunStatus::kAwaitingConfirmation); !moved) {
    return end_on_error(std::move(run), moved.error());
  }
  if (auto recorded = record(run); !recorded) return end_on_error(std::move(run), recorded.error());

  // The lock can fail (a poisoned table); the already saved review state then ends as an error.
  auto lock = pending_.lock();
  if (!lock) return end_on_error(std::move(run), lock.error());
  PendingMap& pending = **lock;
  // Expired reviews are failed and removed before the capacity check, so they free room for this
  // run.
  for (const std::string& id : expired_reviews(pending)) {
    auto expired = pending.extract(id);
    if (!expired) continue;
    // A failed save keeps the expired run unsaved (refuse), and the new one
    // is not parked: it ends too.
    auto failed = refuse(std::move(expired.mapped().run), {"confirmation_expired", std::string(kReviewExpired)});
    if (!failed) return end_on_error(std::move(run), failed.error());
  }
  // Counts only reviews still valid after the expirations above; the run is refused in
  // awaiting_confirmation.
  if (pending.size() >= kMaxPendingReviews) {
    return refuse(std::move(run), {"capacity", std::string(kTooManyReviews)});
  }
  // The review holds a copy of the run as returned, plus the project and preset it will launch
  // with.
  pending.emplace(run.id, Review{run, std::move(*project), preset});
  return run;
}

}  // namespace torvane::runner
