/*
 * Decides how an action's command is launched under the companion and reports that decision for
 * the interface. command_integration and status walk the same chain of checks in the same order:
 * capture enabled, executable located, helper script found beside it, bash or zsh available.
 * command_integration gives up at the first missing link. status instead names the first failed
 * link in its detail and sets ready only when every link passes. The overloads without arguments
 * take a live probe and the process environment on every call.
 */
#include "harborwick/integration.hpp"

#include "support/text.hpp"

namespace torvane::harborwick {

namespace {

// Nothing can be escaped inside single quotes, so each apostrophe becomes '"'"': close the quote,
// add a double-quoted apostrophe, then reopen. For example, it's becomes 'it'"'"'s'.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

// With no probe, locate_executable searches from the environment alone.
std::optional<std::string> probed_executable(const std::optional<ProbeResult>& probe) {
  return probe ? probe->executable : std::nullopt;
}

}  // namespace

std::string wrap_command(std::string_view helper, std::string_view command) {
  // The dot sources the helper into the same shell, so whatever it defines stays available to the
  // following lines; quoting keeps spaces and apostrophes in its path intact.
  std::string script = ". " + single_quoted(support::decode_lossy(helper));
  script += "\nhw_berthwatch_on >/dev/null || exit $?\n";
  // The command is appended as shell text without quoting, so it is parsed by the same shell after
  // the switch-on line.
  script.append(command);
  return script;
}

std::optional<CommandIntegration> command_integration(std::string_view command,
                                                      const std::optional<ProbeResult>& probe,
                                                      const SearchEnvironment& environment) {
  // Unlike status, a missing or disabled probe ends here before any file search runs.
  if (!probe || !probe->enabled) return std::nullopt;
  auto binary = locate_executable(probe->executable, environment);
  if (!binary) return std::nullopt;
  auto helper = find_shell_script(*binary);
  if (!helper) return std::nullopt;
  auto shell = compatible_shell(environment);
  if (!shell) return std::nullopt;
  // The binary is the located path, which differs from the probe's executable whenever that one
  // was not an executable file.
  return CommandIntegration{*binary, *shell, wrap_command(*helper, command)};
}

std::optional<CommandIntegration> command_integration(std::string_view command) {
  return command_integration(command, probe_live_berthwatch(), SearchEnvironment::current());
}

models::HarborwickStatus status(const std::optional<ProbeResult>& probe,
                                const SearchEnvironment& environment) {
  models::HarborwickStatus result;
  result.berthwatch_enabled = probe && probe->enabled;
  // The search runs even without a probe, so installed can be true while capture is off.
  auto binary = locate_executable(probed_executable(probe), environment);
  result.installed = binary.has_value();
  if (binary) result.binary_path = support::decode_lossy(*binary);
  // Each later branch relies on the earlier ones having passed; ready is set only in the final
  // branch, matching the order in command_integration.
  if (!binary) {
    result.detail =
        "Harborwick was not found. Install the desktop app or set HARBORWICK_BIN before "
        "launching Torvane.";
  } else if (!result.berthwatch_enabled) {
    result.detail =
        "Harborwick is installed. Open it and enable Berthwatch to capture compatible dev/start "
        "commands.";
  } else if (!find_shell_script(*binary)) {
    result.detail = "Berthwatch is enabled, but its bundled shell helper could not be found.";
  } else if (!compatible_shell(environment)) {
    result.detail = "Berthwatch is enabled, but Torvane could not find bash or zsh.";
  } else {
    result.detail = "Berthwatch is active for compatible npm, pnpm, yarn, and bun dev/start commands.";
    result.ready = true;
  }
  return result;
}

models::HarborwickStatus status() {
  return status(probe_live_berthwatch(), SearchEnvironment::current());
}

}  // namespace torvane::harborwick
