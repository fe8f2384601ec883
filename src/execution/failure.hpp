// Classifies a run that ended without success into the Failure the interface
// shows: a fixed text per final status and, for a plain "failed" run, a guess
// at the cause read from its own output. Pure: no store, lock or clock.
#pragma once

#include "models/run.hpp"

namespace torvane::execution {

// Reads only `status`, `output`, `exit_code` and `details.signal`.
models::Failure failure(const models::Run& run);

}  // namespace torvane::execution
