// The final status of a supervised run and the Failure that explains it.
#pragma once

#include <string>
#include <string_view>

#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/secrets.hpp"
#include "runner/termination.hpp"

namespace torvane::runner {

inline constexpr std::string_view kPersistenceSummary =
    "Execution completed but history could not be saved.";
inline constexpr std::string_view kPersistenceNextStep =
    "Check disk space and database permissions. Completion is not durably recorded.";

// What supervision knows once the leader has ended.
struct Ending {
  WaitResult wait;
  bool drain_completed = false;
  bool tree_stopped = false;
  bool timed_out = false;
  bool stop_requested = false;
};

// "Wait error: …; output drain completed: …; process tree stopped: …".
std::string interruption_evidence(const Ending& ending);

// Sets the exit code or signal, moves the run to its final status, attaches
// its Failure (none for success), appends the verified artifacts of a
// success and clears the live fields (pid, ports, cpu, memory). Expected
// artifacts are checked in `cwd` only when the run would otherwise succeed.
// The artifacts' paths and a missing artifact's texts are redacted with the
// launch `secrets`: a file name may hold one.
void settle(models::Run& run, const Ending& ending, const std::string& cwd,
            const models::Preset& preset, const Secrets& secrets);

// The run after its final save failed with `error`: "interrupted" without a
// logged transition, and the persistence Failure.
void mark_unsaved(models::Run& run, const std::string& error);

}  // namespace torvane::runner
