// The bodies of the page's run commands: the snapshot, the road of a run
// (prepare, confirm, stop) as the Runner answers it, the port-owner lookup
// and the export of a run's log to a file the user picks.
//
// A refused preparation or confirmation is no error: it answers the run,
// "failed" with its Failure. Errors are the engine's and the store's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/run.hpp"
#include "runner/runner.hpp"
#include "shell/command_host.hpp"
#include "support/result.hpp"

namespace torvane::desktop {

inline constexpr std::string_view kLogUnavailable =
    "Execution log is no longer available (retention may have removed it)";

// "Cannot export the log to {path}: it is not a regular file"
std::string export_not_regular_file(std::string_view path);

Result<models::Snapshot> snapshot(runner::Runner& runner);

Result<models::Run> prepare_execution(runner::Runner& runner, const std::string& project_id,
                                      const std::string& preset_id,
                                      std::optional<std::string> retry_of);

Result<models::Run> run_command(runner::Runner& runner, const std::string& execution_id,
                                const std::string& confirmation, bool warnings);

Result<void> stop_command(runner::Runner& runner, const std::string& run_id);

// lsof's listing of the listeners on the port, or the sentence that lsof is
// required; never an error.
std::string port_owner(std::uint16_t port);

// The save dialog's settings for a run's log: "torvane-" + id + ".log", one
// filter "Log" with log and txt, the toolkit's own title.
shell::SaveDialogOptions export_dialog_options(std::string_view run_id);

// Writes the run's log (the live copy when the run is live, else the stored
// run) as plain text to the file the user picks with `save_dialog`, created
// or truncated (bits 0666 before the file-creation mask) and synced. Answers
// the path, or none when the user cancelled (nothing is touched then). The
// live log is a copy taken from the Runner; the run itself is never changed.
// Blocks while the dialog is open, so call it off the window's thread.
Result<std::optional<std::string>> export_execution(runner::Runner& runner,
                                                    const std::string& run_id,
                                                    const shell::SaveFileDialog& save_dialog);

// Writes `text` to `path` as export_execution does; the system's text on
// failure (the file may then stay incomplete). A path that names anything but
// a regular file (a FIFO, a device, a folder) is refused with
// export_not_regular_file and left untouched; the open never blocks.
Result<void> write_log_file(const std::string& path, std::string_view text);

}  // namespace torvane::desktop
