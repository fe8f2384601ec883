// Direct access to the Runner's two tables (and its launch lock), for tests and benchmarks that
// put in live entries and reviews without a real preparation or launch, look
// at them, or poison a lock. Free of GoogleTest, so benchmarks include it too.
#pragma once

#include "runner/runner.hpp"

namespace torvane::runner::testing {

struct RunnerTables {
  static Guarded<ActiveMap>& active(Runner& runner) { return runner.active_; }
  static Guarded<PendingMap>& pending(Runner& runner) { return runner.pending_; }
  // The lock that serialises launches and project writes.
  static Guarded<std::monostate>& launches(Runner& runner) { return runner.launches_; }
};

}  // namespace torvane::runner::testing
