// Ending a run's process group: terminate (SIGTERM, then SIGKILL, with
// bounded waits) and the check that no live member of a group remains.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "reaper/run_tree.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace torvane::runner {

inline constexpr std::chrono::milliseconds kTerminateGrace{2000};
// The description of terminate's own failure as it appears in evidence.
inline constexpr std::string_view kTerminationUnconfirmed =
    "timed out: Could not confirm process termination";

// How waiting for the leader ended: its exit status, or a description of the
// failure.
using WaitResult = Result<support::ExitStatus>;

// SIGTERM to the run's processes (its group and all that descends from its
// reaper), up to 2 s for the leader, then SIGKILL to them, the leader
// included, up to 2 s more. The error is kTerminationUnconfirmed when the
// leader still has not ended.
WaitResult terminate(reaper::RunTree& tree);

// How long the end of a run waits for its reaper to report the tree empty,
// once the output has been drained.
inline constexpr std::chrono::milliseconds kTreeEndLimit{2000};

// True when no process of the group is left but zombies: signal-0 probes
// (20, 25 ms apart), then a listing by `ps` with a 1 s limit. A failing `ps`
// counts as "not stopped".
bool group_stopped(pid_t group);

// Whether a `ps -axo pgid=,stat=` listing shows a live member of the group.
bool listing_has_live_member(std::string_view listing, pid_t group);

}  // namespace torvane::runner
