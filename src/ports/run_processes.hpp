// The processes of one run: everything that descends from the run's reaper
// (see reaper/reaper.hpp), whatever group, session or environment each
// chose. The reaper is the child subreaper of its tree, so an orphan of the
// run is re-parented to it, never to init or to the app: a process of the
// run always has the reaper among its ancestors, and nothing else has.
//
// The tree is ended by its reaper; what is read here from /proc serves the
// live figures, never to decide what to end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ports/metrics.hpp"
#include "ports/proc_readers.hpp"

namespace torvane::ports {

// The processes of `listing` that have `root` among their ancestors, traced
// by their parents within the listing; `root` itself is not among them.
std::vector<ProcessStat> descendants(std::span<const ProcessStat> listing, std::uint32_t root);

// Every process /proc lists, from its stat; none when /proc cannot be read.
std::optional<std::vector<ProcessStat>> list_processes(const std::string& proc_root = "/proc");

// Sends a signal to one process, unless its id now names another process
// (its start differs): through a pidfd, so the id cannot be reused between
// the check and the signal. Answers whether it was sent.
bool signal_process(const ProcessKey& process, int signal_number);

// One run's processes as its live figures count them: the reaper's
// descendants. Shared by the run's supervisor and the metrics sampler;
// thread-safe, its lock a leaf.
class RunProcesses {
 public:
  explicit RunProcesses(pid_t reaper) : reaper_(static_cast<std::uint32_t>(reaper)) {}
  RunProcesses(const RunProcesses&) = delete;
  RunProcesses& operator=(const RunProcesses&) = delete;

  // The run's processes in a listing (every process of the system, or
  // those a sampler read afresh: see related_ids).
  std::vector<ProcessStat> absorb(std::span<const ProcessStat> listing);

  // The ids a process must have as its id or its parent's to be of the
  // run: the reaper and the members the last listing found. A sampler
  // reads such a process afresh; no other can have joined the tree.
  std::set<std::uint32_t> related_ids() const;

 private:
  const std::uint32_t reaper_;
  mutable std::mutex mutex_;
  std::set<std::uint32_t> members_;  // guarded by mutex_
};

}  // namespace torvane::ports
