// Nothing of a run outlives the app: a watchdog process, forked when the app
// starts, holds the read end of a pipe whose write end only the app has.
// When the app ends, however it ends (a kill -9 included), the pipe closes
// and the watchdog kills every run's process group and every process the
// app told it of, with their descendants, then exits. After a normal exit
// there is nothing left for it to kill, and it exits all the same.
//
// It is a fork taken before any thread exists, not an exec: it runs nothing
// from disk, holds no descriptor but its pipe, opens no store and starts no
// thread; it only reads the pipe and, at the end, lists /proc and signals.
// It leaves the app's process group, so a Ctrl+C meant for the app does not
// end it first.
//
// start() also makes the app the child subreaper of its descendants, so
// that an orphan of a run stays in the app's tree (see run_processes.hpp).
#pragma once

#include <cstdint>

#include "ports/metrics.hpp"
#include "support/result.hpp"

namespace torvane::ports::watchdog {

// Forks the watchdog and makes this process a subreaper. Call once, first
// thing in main, while the process has a single thread. Without it the
// calls below do nothing (tests, benchmarks).
Result<void> start();

// What the watchdog kills should the app end: a run's process group, and
// one process (by its start, so a reused id is spared). Never blocks the
// caller for long and never fails: a watchdog that is gone is ignored.
void watch_group(std::uint32_t pgid);
void forget_group(std::uint32_t pgid);
void watch_process(const ProcessKey& process);
void forget_process(const ProcessKey& process);

}  // namespace torvane::ports::watchdog
