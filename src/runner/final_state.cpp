/*
 * Turns what supervision learned about a run's end into the run's final state. settle refills the
 * exit code and signal, picks one status by a fixed priority, moves the run there, attaches the
 * matching Failure and clears the live fields. interrupt does the same for a run an error stopped,
 * but only while the run is still active. interruption_evidence builds the evidence text for the
 * interrupted case.
 */
#include "runner/final_state.hpp"

#include <filesystem>

#include "execution/artifacts.hpp"
#include "execution/failure.hpp"
#include "models/run_state.hpp"

namespace torvane::runner {

std::string interruption_evidence(const Ending& ending) {
  std::string text = "Wait error: ";
  // A successful wait prints None; a failed one prints its error inside Some(...).
  text += ending.wait ? "None" : "Some(" + ending.wait.error() + ")";
  text += "; output drain completed: ";
  text += ending.drain_completed ? "true" : "false";
  text += "; process tree stopped: ";
  text += ending.tree_stopped ? "true" : "false";
  return text;
}

void settle(models::Run& run, const Ending& ending, const std::string& cwd,
            const models::Preset& preset, const Secrets& secrets) {
  // Both are cleared first, so a failed wait leaves neither holding an earlier value.
  run.exit_code.reset();
  run.details.signal.reset();
  bool signalled = false;
  if (ending.wait) {
    run.exit_code = ending.wait->code;
    run.details.signal = ending.wait->signal;
    signalled = ending.wait->signal.has_value();
  }

  std::optional<models::Failure> failure;
  models::RunStatus status = models::RunStatus::kFailed;
  // An unconfirmed end outranks everything else, even a timeout or a stop request; only a fully
  // confirmed end reaches the later branches.
  if (!ending.wait || !ending.drain_completed || !ending.tree_stopped) {
    status = models::RunStatus::kInterrupted;
  } else if (ending.timed_out) {
    status = models::RunStatus::kTimedOut;
  } else if (signalled || ending.stop_requested) {
    // A stop request wins over the exit, so a requested stop that still exits 0 ends cancelled; a
    // signal without a stop request is a failure.
    status = ending.stop_requested ? models::RunStatus::kCancelled : models::RunStatus::kFailed;
  } else if (run.exit_code.value_or(0) != 0) {
    status = models::RunStatus::kFailed;
  } else if (auto artifacts = execution::verify_artifacts(std::filesystem::path(cwd),
                                                          preset.policy.expected_artifacts);
             !artifacts) {
    status = models::RunStatus::kFailed;
    const std::string missing = redact(artifacts.error(), secrets);
    failure = models::Failure{"artifact", missing, missing, "Check the build's output paths before retrying."};
  } else {
    status = models::RunStatus::kSuccess;
    for (auto& artifact : *artifacts) artifact.path = redact(artifact.path, secrets);
    run.details.artifacts.insert(run.details.artifacts.end(), artifacts->begin(), artifacts->end());
  }

  (void)run.transition(status);

  if (status == models::RunStatus::kSuccess) {
    run.details.failure.reset();
  } else if (status == models::RunStatus::kInterrupted) {
    run.details.failure =
        models::Failure{"unexpected_termination", "Execution ended without a confirmed complete result.",
                        interruption_evidence(ending), "Inspect remaining processes before retrying."};
  } else if (failure) {
    run.details.failure = std::move(failure);
  } else {
    // Called after the transition, so the run it classifies already carries its final status.
    run.details.failure = execution::failure(run);
  }

  run.ports.clear();
  run.pid.reset();
  run.cpu = 0;
  run.memory = 0;
}

void interrupt(models::Run& run, std::string error) {
  // Nothing changes when the run is already final or the transition is refused.
  if (!models::is_active(run.status) || !run.transition(models::RunStatus::kInterrupted)) return;
  models::Failure failure = execution::failure(run);
  failure.evidence = std::move(error);
  run.details.failure = std::move(failure);
  run.ports.clear();
  run.pid.reset();
  run.cpu = 0;
  run.memory = 0;
}

}  // namespace torvane::runner
