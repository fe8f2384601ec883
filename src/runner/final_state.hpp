// The final status of a supervised run and the Failure that explains it.
#pragma once

#include <string>
#include <string_view>

#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/secrets.hpp"
#include "runner/termination.hpp"

namespace torvane::runner {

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

// A run that an error stopped before it could end on its own: moved to
// "interrupted" (when still active) with the classifier's Failure whose
// evidence is `error`, and the live fields cleared. A run already final is
// left as it is.
void interrupt(models::Run& run, std::string error);

}  // namespace torvane::runner
