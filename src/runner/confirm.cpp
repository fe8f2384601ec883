// Runner::confirm: the user's confirmation of a parked review, the last
// checks and the launch.
//
// Three steps. The review is taken out of `pending` and never goes back,
// whatever follows. The checks against the project and action as stored now
// hold no lock, and neither does the record of "starting". The launch
// repeats the last checks, backs up the artifacts, asks the companion tool
// and starts the process under the launch lock, which serialises launches
// so a conflicting second confirmation sees the first one's live entry; the
// live-run lock is taken only for the conflict test and the insertion, so
// no other run waits on a launch's slow steps. The "running" push follows
// the launch lock's release.
//
// From the review's removal on, every error ends the run (end_on_error):
// nothing is left "awaiting_confirmation" or "starting" that no one ends.
#include <signal.h>

#include <algorithm>
#include <expected>
#include <filesystem>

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

// What the checks of a confirmation established, for its launch.
struct Runner::Approval {
  models::Project current_project;             // as stored when the checks ran
  std::vector<std::string> accepted_warnings;  // ids of the reviewed warnings
  std::string search_path;                     // the launch PATH
  std::filesystem::path working_directory;
};

namespace {

constexpr std::string_view kReviewUnavailable =
    "Execution review is expired or already used; prepare a new request";

const models::Preset* find_action(const models::Project& project, std::string_view id) {
  const auto found = std::ranges::find(project.commands, id, &models::Preset::id);
  return found == project.commands.end() ? nullptr : &*found;
}

// Whether `project` still is what was reviewed: the same name and folder,
// and an action whose JSON text is the reviewed action's byte for byte, so
// that any change to it counts, its pin and sort order included.
bool unchanged_since_review(const models::Project& project, const Review& review) {
  if (project.name != review.project.name || project.path != review.project.path) return false;
  const models::Preset* current_action = find_action(project, review.preset.id);
  return current_action != nullptr && current_action->serialize() == review.preset.serialize();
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

// A started tree whose "running" state could not be saved: all of it is
// ended, not just its leader, since nothing of an unrecorded launch may be
// left running, and the run is "interrupted" with the persistence failure.
Result<void> interrupt_unrecorded(models::Run& run, reaper::RunTree& tree,
                                  const std::string& save_error) {
  tree.end();
  tree = reaper::RunTree();
  if (auto moved = run.transition(models::RunStatus::kInterrupted); !moved) return pass_on(moved);
  run.details.failure =
      models::Failure{"persistence", "Command was terminated because its start could not be saved.",
                      save_error, "Check disk space and database permissions before retrying."};
  return {};
}

}  // namespace

Result<models::Run> Runner::confirm(const std::string& run_id, const std::string& confirmation,
                                    bool warnings_accepted) {
  auto review = take_review(run_id);
  if (!review) return pass_on(review);
  models::Run& run = review->run;

  auto checked = check_review(*review, confirmation, warnings_accepted);
  if (!checked) return end_on_error(std::move(run), checked.error());
  if (!*checked) return refuse(std::move(run), checked->error());
  Approval& approval = **checked;

  run.details.confirmation = models::Confirmation{
      models::now(), run.started_at + kReviewValidityMs, approval.accepted_warnings};
  if (auto moved = run.transition(models::RunStatus::kStarting); !moved) {
    return end_on_error(std::move(run), moved.error());
  }
  if (auto recorded = record(run); !recorded) return end_on_error(std::move(run), recorded.error());

  auto resolved = resolve_bindings(review->preset.env);
  if (!resolved) return refuse(std::move(run), resolved.error());

  return launch(std::move(*review), std::move(approval), std::move(*resolved));
}

Result<Review> Runner::take_review(const std::string& run_id) {
  auto lock = pending_.lock();
  if (!lock) return pass_on(lock);
  auto entry = (*lock)->extract(run_id);
  if (!entry) return fail(kReviewUnavailable);
  return std::move(entry.mapped());
}

// The checks against the project and action as stored now, in a fixed
// order; the first that fails is the refusal. A fresh preflight that shows
// new conditions replaces the run's preflight list before it is refused.
Result<std::expected<Runner::Approval, Refusal>> Runner::check_review(
    Review& review, const std::string& confirmation, bool warnings_accepted) {
  const auto refused = [](Refusal refusal) {
    return std::expected<Approval, Refusal>(std::unexpect, std::move(refusal));
  };
  models::Run& run = review.run;
  const models::Preset& reviewed_action = review.preset;

  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  auto current_project = find_project(std::move(*projects), run.project_id);
  if (!current_project) return refused({"authorization", "Project was removed after review."});
  if (!unchanged_since_review(*current_project, review)) {
    return refused({"confirmation_changed",
                    "Action configuration changed after review. Review the new configuration."});
  }

  if (review_expired(run, models::now())) {
    return refused({"confirmation_expired", "Confirmation expired after five minutes."});
  }

  const std::string expected =
      execution::is_protected(reviewed_action) ? current_project->name : "run";
  if (confirmation != expected) {
    return refused({"confirmation", "Explicit confirmation did not match this execution request."});
  }

  std::vector<std::string> reviewed_warnings = warning_ids(run.details.preflight);
  if (!reviewed_warnings.empty() && (!warnings_accepted || reviewed_action.policy.deny_warnings)) {
    return refused({"warning_policy", "Preflight warnings were not approved."});
  }

  std::string search_path = execution::execution_path();
  auto fresh = run_preflight_job([&] {
    preflight_hook_();
    return execution::checks(*current_project, reviewed_action, search_path);
  });
  if (!fresh) return pass_on(fresh);
  redact_checks(*fresh, known_secrets(reviewed_action));
  if (conditions_changed(*fresh, reviewed_warnings)) {
    run.details.preflight = std::move(*fresh);
    return refused({"preflight_changed", "Preflight conditions changed. Review a new request."});
  }

  auto working_directory = execution::cwd(*current_project, reviewed_action);
  if (!working_directory) {
    return refused({"invalid_working_directory", working_directory.error()});
  }
  if (execution::path_text(*working_directory) != run.cwd) {
    return refused({"confirmation_changed", "Working directory changed after review."});
  }

  return Approval{std::move(*current_project), std::move(reviewed_warnings), std::move(search_path),
                  std::move(*working_directory)};
}

// Everything from the last checks to the registered live entry happens in
// one hold of the launch lock; supervision starts after it is released.
Result<models::Run> Runner::launch(Review review, Approval approval, ResolvedBindings resolved) {
  models::Run& run = review.run;
  const models::Preset& reviewed_action = review.preset;
  reaper::RunTree tree;
  StopReceiver stop;
  {
    auto launching = launches_.lock();
    if (!launching) return end_on_error(std::move(run), launching.error());

    auto projects = storage_->projects();
    if (!projects) return end_on_error(std::move(run), projects.error());
    auto latest_project = find_project(std::move(*projects), run.project_id);
    if (!latest_project || !unchanged_since_review(*latest_project, review)) {
      return refuse(std::move(run), {"confirmation_changed",
                  "Action changed while preflight was running. Review a new request."});
    }
    // Only launches add live entries, and they wait for one another: what
    // this test sees holds until this run's entry is in.
    bool conflicting = false;
    {
      auto active = active_.lock();
      if (!active) return end_on_error(std::move(run), active.error());
      conflicting = std::ranges::any_of(**active, [&](const auto& entry) {
        return execution::conflicts(approval.current_project.id, reviewed_action, entry.second.run,
                                    entry.second.concurrency);
      });
    }
    if (conflicting) {
      return refuse(std::move(run), {"concurrency",
                  "A conflicting execution is active. Wait for it to finish before retrying."});
    }

    // A backup's path and error name the artifact, whose name may hold a
    // secret.
    auto artifacts = execution::backup(approval.working_directory, reviewed_action, run);
    if (!artifacts) {
      return refuse(std::move(run), {"backup",
                  "Backup failed; command was not started: " + redact(artifacts.error(), resolved.secrets)});
    }
    for (auto& artifact : *artifacts) artifact.path = redact(artifact.path, resolved.secrets);
    run.details.artifacts = std::move(*artifacts);
    if (auto saved = save(run); !saved) return end_on_error(std::move(run), saved.error());

    LaunchRequest request;
    request.command = reviewed_action.command;
    request.integration = integration_source_(reviewed_action.command);
    request.environment = launch_environment(support::current_environment(),
                                             approval.search_path, request.integration,
                                             resolved.bindings, reviewed_action.category);
    // Set last, so no binding hides it: the run's id, for scripts that ask.
    support::set_environment(request.environment, kRunIdVariable, run.id);
    request.cwd = approval.working_directory.string();
    auto started = start_command(request);
    if (!started) return refuse(std::move(run), started.error());
    tree = std::move(*started);

    run.pid = static_cast<std::uint32_t>(tree.pid());
    run.details.process_started_at = models::now();
    // A refused move drops `tree`, which ends all of it.
    if (auto moved = run.transition(models::RunStatus::kRunning); !moved) {
      return end_on_error(std::move(run), moved.error());
    }
    if (auto saved = save(run); !saved) {
      if (auto interrupted = interrupt_unrecorded(run, tree, saved.error()); !interrupted) {
        return end_on_error(std::move(run), interrupted.error());
      }
      (void)conclude(run);
      return run;
    }

    auto [stop_sender, stop_receiver] = make_stop_channel();
    stop = std::move(stop_receiver);
    auto active = active_.lock();
    if (!active) {
      tree.end();
      return end_on_error(std::move(run), active.error());
    }
    (*active)->emplace(run.id, Active(run, execution::concurrency(reviewed_action), std::move(stop_sender)))
        .first->second.tree = tree.control();
  }
  notify(run);

  // A supervision that cannot start has already ended the run.
  auto supervised = supervise(Supervision{run.id, reviewed_action, std::move(tree),
                                          std::move(resolved.secrets),
                                          approval.working_directory.string(), std::move(stop)});
  if (!supervised) return pass_on(supervised);
  return run;
}

}  // namespace torvane::runner
