// The one run command that is more than a call of the Runner: the export of
// a run's log to a file the user picks. (The snapshot, prepare, confirm and
// stop are the Runner's own operations, and the port owner the port probe's;
// the dispatcher's table calls them directly.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/run.hpp"
#include "runner/runner.hpp"
#include "app/command_host.hpp"
#include "support/result.hpp"

namespace torvane::app {

inline constexpr std::string_view kLogUnavailable =
    "Execution log is no longer available (retention may have removed it)";

// "Cannot export the log to {path}: it is not a regular file"
std::string export_not_regular_file(std::string_view path);

// The save dialog's settings for a run's log: "torvane-" + id + ".log", one
// filter "Log" with log and txt, the toolkit's own title.
SaveDialogOptions export_dialog_options(std::string_view run_id);

// Writes the run's log (the live copy when the run is live, else the stored
// run) as plain text to the file the user picks with `save_dialog`, with
// write_log_file. Answers
// the path, or none when the user cancelled (nothing is touched then). The
// live log is a copy taken from the Runner; the run itself is never changed.
// Blocks while the dialog is open, so call it off the window's thread.
Result<std::optional<std::string>> export_execution(runner::Runner& runner,
                                                    const std::string& run_id,
                                                    const SaveFileDialog& save_dialog);

// "This execution has no output to export; {path} was left as it was"
std::string export_no_output(std::string_view path);

// Writes `text` to `path` as export_execution does: into a new file beside
// it (bits 0666 before the mask, or the old file's bits and owner), synced,
// then renamed over it, so on failure (the system's text) the old file is
// whole and no new one is left. A link is followed and stays. A path that
// names anything but a regular file (a FIFO, a device, a folder) is refused
// with export_not_regular_file, an empty text with export_no_output; both
// leave the path untouched, and nothing here blocks on the path.
Result<void> write_log_file(const std::string& path, std::string_view text);

}  // namespace torvane::app
