// Runner::confirm: the user's confirmation of a parked review, the last
// checks and the launch.
//
// The review is taken out of `pending` first and never goes back, whatever
// follows. Steps up to "starting" hold no map lock; the final checks, the
// backups, the companion probe and the process start run under the `active`
// lock, which serialises launches so a conflicting second confirmation sees
// the first one's live entry. The "running" push follows the lock's release.
#include <signal.h>

#include <algorithm>

#include "execution/backup.hpp"
#include "execution/checks.hpp"
#include "execution/launch_path.hpp"
#include "execution/policy.hpp"
#include "execution/working_directory.hpp"
#include "models/run_state.hpp"
#include "runner/bindings.hpp"
#include "runner/launch.hpp"
#include "runner/preflight.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"

namespace torvane::runner {

namespace {

constexpr std::string_view kReviewUnavailable =
    "Execution review is expired or already used; prepare a new request";

const models::Preset* find_action(const models::Project& project, std::string_view id) {
  const auto found = std::ranges::find(project.commands, id, &models::Preset::id);
  return found == project.commands.end() ? nullptr : &*found;
}

std::vector<std::string> warning_ids(const std::vector<models::PreflightCheck>& checks) {
  std::vector<std::string> ids;
  for (const auto& check : checks) {
    if (check.result == models::CheckResult::kWarning) ids.push_back(check.id);
  }
  return ids;
}

// Whether the fresh checks show anything the review did not: a blocked
// check, or a warning that was not among the reviewed ones.
bool conditions_changed(const std::vector<models::PreflightCheck>& fresh,
                        const std::vector<std::string>& reviewed_warnings) {
  return std::ranges::any_of(fresh, [&](const models::PreflightCheck& check) {
    return check.result == models::CheckResult::kBlocked ||
           (check.result == models::CheckResult::kWarning &&
            std::ranges::find(reviewed_warnings, check.id) == reviewed_warnings.end());
  });
}

}  // namespace

Result<models::Run> Runner::confirm(const std::string& run_id, const std::string& confirmation,
                                    bool warnings_accepted) {
  Review review;
  {
    auto lock = pending_.lock();
    if (!lock) return pass_on(lock);
    auto entry = (*lock)->extract(run_id);
    if (!entry) return fail(kReviewUnavailable);
    review = std::move(entry.mapped());
  }
  models::Run& run = review.run;
  const models::Preset& preset = review.preset;
  const std::string reviewed_action = preset.serialize();

  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  auto current = find_project(std::move(*projects), run.project_id);
  if (!current) return refuse(std::move(run), {"authorization", "Project was removed after review."});

  const models::Preset* action = find_action(*current, preset.id);
  if (current->path != review.project.path || current->name != review.project.name ||
      action == nullptr || action->serialize() != reviewed_action) {
    return refuse(std::move(run), {"confirmation_changed",
                "Action configuration changed after review. Review the new configuration."});
  }

  const std::uint64_t now = models::now();
  const std::uint64_t age = now >= run.started_at ? now - run.started_at : 0;
  if (age > kReviewValidityMs) {
    return refuse(std::move(run), {"confirmation_expired", "Confirmation expired after five minutes."});
  }

  const std::string expected = execution::is_protected(preset) ? current->name : "run";
  if (confirmation != expected) {
    return refuse(std::move(run), {"confirmation",
                "Explicit confirmation did not match this execution request."});
  }

  const std::vector<std::string> warnings = warning_ids(run.details.preflight);
  if (!warnings.empty() && (!warnings_accepted || preset.policy.deny_warnings)) {
    return refuse(std::move(run), {"warning_policy", "Preflight warnings were not approved."});
  }

  const std::string search_path = execution::execution_path();
  auto fresh = run_preflight_job([&] { return execution::checks(*current, preset, search_path); });
  if (!fresh) return pass_on(fresh);
  redact_explanations(*fresh, known_secrets(preset));
  if (conditions_changed(*fresh, warnings)) {
    run.details.preflight = std::move(*fresh);
    return refuse(std::move(run), {"preflight_changed",
                "Preflight conditions changed. Review a new request."});
  }

  auto working_directory = execution::cwd(*current, preset);
  if (!working_directory) {
    return refuse(std::move(run), {"invalid_working_directory", working_directory.error()});
  }
  if (execution::path_text(*working_directory) != run.cwd) {
    return refuse(std::move(run), {"confirmation_changed", "Working directory changed after review."});
  }

  run.details.confirmation =
      models::Confirmation{models::now(), run.started_at + kReviewValidityMs, warnings};
  if (auto moved = run.transition(models::RunStatus::kStarting); !moved) return pass_on(moved);
  if (auto recorded = record(run); !recorded) return pass_on(recorded);

  auto resolved = resolve_bindings(preset.env);
  if (!resolved) return refuse(std::move(run), resolved.error());

  support::Child child;
  StopReceiver stop;
  {
    auto lock = active_.lock();
    if (!lock) return pass_on(lock);
    ActiveMap& active = **lock;

    auto reread = storage_->projects();
    if (!reread) return pass_on(reread);
    auto latest = find_project(std::move(*reread), run.project_id);
    const models::Preset* latest_action = latest ? find_action(*latest, preset.id) : nullptr;
    if (!latest || latest->name != current->name || latest->path != current->path ||
        latest_action == nullptr || latest_action->serialize() != reviewed_action) {
      return refuse(std::move(run), {"confirmation_changed",
                  "Action changed while preflight was running. Review a new request."});
    }
    for (const auto& [id, entry] : active) {
      if (execution::conflicts(current->id, preset, entry.run, entry.concurrency)) {
        return refuse(std::move(run), {"concurrency",
                    "A conflicting execution is active. Wait for it to finish before retrying."});
      }
    }

    auto artifacts = execution::backup(*working_directory, preset, run);
    if (!artifacts) {
      return refuse(std::move(run), {"backup",
                  "Backup failed; command was not started: " + artifacts.error()});
    }
    run.details.artifacts = std::move(*artifacts);
    if (auto saved = storage_->save_run(run); !saved) return pass_on(saved);

    LaunchRequest request;
    request.command = preset.command;
    request.integration = integration_source_(preset.command);
    request.environment = launch_environment(support::current_environment(), search_path,
                                             request.integration, resolved->bindings);
    request.cwd = working_directory->string();
    auto started = start_command(request);
    if (!started) return refuse(std::move(run), started.error());
    child = std::move(*started);

    run.pid = static_cast<std::uint32_t>(child.pid());
    run.details.process_started_at = models::now();
    // A refused move drops `child`, which kills its whole group.
    if (auto moved = run.transition(models::RunStatus::kRunning); !moved) return pass_on(moved);
    if (auto saved = storage_->save_run(run); !saved) {
      // The whole group, not just its leader: nothing of an unrecorded
      // launch may be left running.
      child.signal_group(SIGKILL);
      child = support::Child();
      if (auto moved = run.transition(models::RunStatus::kInterrupted); !moved) return pass_on(moved);
      run.details.failure =
          models::Failure{"persistence", "Command was terminated because its start could not be saved.",
                          saved.error(), "Check disk space and database permissions before retrying."};
      notify(run);
      return run;
    }

    auto [stop_sender, stop_receiver] = make_stop_channel();
    stop = std::move(stop_receiver);
    active.emplace(run.id, Active(run, execution::concurrency(preset), std::move(stop_sender)));
  }
  notify(run);

  auto supervised = supervise(Supervision{run.id, preset, std::move(child),
                                          std::move(resolved->secrets),
                                          working_directory->string(), std::move(stop)});
  if (!supervised) return pass_on(supervised);
  return run;
}

}  // namespace torvane::runner
