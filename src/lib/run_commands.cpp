/*
 * Passes the snapshot and stop commands straight to the Runner, and the port-owner lookup to
 * ports::conflict_owner.
 */
#include "lib/run_commands.hpp"

#include "ports/conflict.hpp"

namespace torvane::desktop {

Result<models::Snapshot> snapshot(runner::Runner& runner) { return runner.snapshot(); }

Result<void> stop_command(runner::Runner& runner, const std::string& run_id) {
  return runner.stop(run_id);
}

std::string port_owner(std::uint16_t port) { return ports::conflict_owner(port); }

}  // namespace torvane::desktop
