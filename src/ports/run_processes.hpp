// The processes of one run: its process group, and everything that descends
// from it, also what has left the group by setsid or a double fork.
//
// A process cannot leave its ancestry: while the app is the child subreaper
// of its own descendants (see watchdog.hpp), an orphan of a run is
// re-parented to the app, not to init, so it stays in the app's tree. Each
// listing of /proc (every metrics sample, and at stop and end) traces the
// run from what the previous one found: the group's processes, the children
// of members, and the processes whose group or session a member created.
// What forked and left between two listings is still found through its
// group or session, which keep the creator's id while they exist. Every
// member found is told to the watchdog, so a crash of the app reaches it too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/metrics.hpp"
#include "ports/proc_readers.hpp"

namespace torvane::ports {

// What the tracing of a run keeps from one listing to the next.
struct Lineage {
  std::uint32_t group = 0;  // the leader's id, the group it leads
  std::set<ProcessKey> members;  // as found by the last listing
  // The ids of members, kept while a listed process still has one as its
  // group or session (the kernel does not reuse an id while it is so held).
  std::set<std::uint32_t> ids;
};

// Traces the run in `listing` (every process of the system, or those a
// sampler read afresh) and updates `lineage`; answers the members listed.
// `self` (this process) is never a member.
// An orphan adopted by `self` that none of these rules finds (it left its
// group and session and its parent ended before a listing saw it) is a
// member when `marked` answers true for it: the run's mark in its
// environment (see kRunMark).
std::vector<ProcessStat> trace(Lineage& lineage, std::span<const ProcessStat> listing,
                               std::uint32_t self,
                               const std::function<bool(const ProcessKey&)>& marked = {});

// The variable every run's command gets, naming the run: its processes
// inherit it through setsid and double forks, where their ancestry is lost.
inline constexpr std::string_view kRunMark = "TORVANE_RUN_ID";

// Whether the process's environment (as it was at its exec) holds
// kRunMark=`run_id`.
bool carries_mark(std::uint32_t pid, std::string_view run_id);

// Every process /proc lists, from its stat; none when /proc cannot be read.
std::optional<std::vector<ProcessStat>> list_processes(const std::string& proc_root = "/proc");

// Sends a signal to one process, unless its id now names another process
// (its start differs): through a pidfd, so the id cannot be reused between
// the check and the signal. Answers whether it was sent.
bool signal_process(const ProcessKey& process, int signal_number);

// Reaps a zombie child of this process that no Child owns (an adopted
// orphan), by its pidfd; nothing happens for any other process.
void reap_adopted(const ProcessKey& process);

// One run's processes, shared by its supervisor, its metrics samples and
// the Runner's shutdown. Thread-safe; its lock is a leaf.
class RunProcesses {
 public:
  // `leader` was just spawned as the leader of its own group, its
  // environment marked with `run_id` (kRunMark).
  RunProcesses(pid_t leader, std::string run_id);
  ~RunProcesses();  // the watchdog forgets the run
  RunProcesses(const RunProcesses&) = delete;
  RunProcesses& operator=(const RunProcesses&) = delete;

  pid_t group() const { return static_cast<pid_t>(group_); }

  // Takes in a listing (see trace); answers the run's processes in it.
  std::vector<ProcessStat> absorb(std::span<const ProcessStat> listing);

  // The ids a process must have one of (as its id, parent, group or
  // session) to be a member: a sampler reads such a process afresh.
  std::set<std::uint32_t> related_ids() const;

  // Lists /proc afresh and sends the signal to the group and every member.
  void signal(int signal_number);

  // Lists /proc afresh: whether nothing of the run is left but zombies; the
  // zombies this process adopted are reaped. None when /proc cannot be read.
  std::optional<bool> stopped();

 private:
  const std::uint32_t group_;
  const std::string run_id_;
  mutable std::mutex mutex_;
  Lineage lineage_;  // guarded by mutex_
  std::set<ProcessKey> unmarked_;  // adopted orphans of others, read once; guarded by mutex_
};

}  // namespace torvane::ports
