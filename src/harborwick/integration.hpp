// The companion integration as the rest of the application sees it: how to
// launch an action's command under Berthwatch, and the status the interface
// shows.
//
// Each call probes afresh; nothing is cached. The overloads taking a probe
// result and a search environment are the same rules with the inputs
// supplied, for callers that already probed and for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "harborwick/locate.hpp"
#include "harborwick/probe.hpp"
#include "models/run.hpp"

namespace torvane::harborwick {

// The launch runs `shell` with "-c" and `command`, with HARBORWICK_BIN set to
// `binary` in the child's environment.
struct CommandIntegration {
  std::string binary;   // the tool's executable
  std::string shell;    // a bash or zsh
  std::string command;  // the helper sourced, capture switched on, then the action's command
  bool operator==(const CommandIntegration&) const = default;
};

// None (run the command unchanged with /bin/sh) unless capture is on and the
// executable, its helper and a shell are all found.
std::optional<CommandIntegration> command_integration(std::string_view command);
std::optional<CommandIntegration> command_integration(std::string_view command,
                                                      const std::optional<ProbeResult>& probe,
                                                      const SearchEnvironment& environment);

// `ready` is true exactly when command_integration would wrap a command.
models::HarborwickStatus status();
models::HarborwickStatus status(const std::optional<ProbeResult>& probe,
                                const SearchEnvironment& environment);

// The wrapped script: source `helper`, switch capture on (its output
// discarded, a failure ends the script with its status), then `command`.
std::string wrap_command(std::string_view helper, std::string_view command);

}  // namespace torvane::harborwick
