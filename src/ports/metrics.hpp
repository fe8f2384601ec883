// Resource use of a running command's process group: processor share,
// resident memory and listening TCP ports.
//
// On Linux the figures come from /proc (metrics_linux.cpp) without starting
// a process: each process's stat for its group, processor time and resident
// size, its descriptors for socket inodes, matched against the kernel's TCP
// tables in state LISTEN. Where /proc cannot be read, ps and lsof answer
// instead (inspect_with_tools).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::ports {

// One sample of a process group. `ports` is ascending and holds each port
// once; `cpu` is finite.
struct Metrics {
  std::vector<std::uint16_t> ports;
  // Percent of one processor the group's processes used since the group's
  // previous sample (a process new since then counted from its start).
  double cpu = 0;
  std::uint64_t memory = 0;  // summed resident set size, in bytes
  bool operator==(const Metrics&) const = default;
};

// A process told apart from a later one that reuses its id.
struct ProcessKey {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // its start, in clock ticks since boot
  auto operator<=>(const ProcessKey&) const = default;
};

// What a group's sample leaves for its next one: when it was taken and the
// processor time each of the group's processes had used by then. Kept by
// whoever samples the group (the run's supervisor), one per group; empty
// before the first sample.
struct CpuHistory {
  std::optional<double> taken_at;  // seconds since boot
  std::map<ProcessKey, std::uint64_t> used_ticks;
};

class RunProcesses;

// One group to sample and its history, which the sample updates. With
// `processes`, the sample covers the run's processes as it traces them
// (see run_processes.hpp), which the listing updates, not the group alone.
struct GroupRequest {
  std::uint32_t pgid;
  CpuHistory& history;
  RunProcesses* processes = nullptr;
};

// Samples process groups, each listing answering for all the groups asked
// about. It remembers, between listings, the group of every process it has
// read, so that a listing reads again only the processes of the groups asked
// about and those new since: on a desktop of hundreds of processes, a few
// dozen files instead of hundreds. A process once read in a group nobody
// asks about is therefore missed should it later move into a group asked
// about (setpgid within its session), which is not what a run's programs do.
// One per caller that lists repeatedly; not for concurrent use.
class GroupSampler {
 public:
  // `proc_root`: where the process file system is read (tests give a
  // written tree).
  explicit GroupSampler(std::string proc_root = "/proc") : root_(std::move(proc_root)) {}

  // The sample of each group, in the order given. Never fails: what cannot
  // be read leaves its figures at zero or empty, and where the process file
  // system cannot be read at all the tools answer (inspect_with_tools).
  std::vector<Metrics> inspect(std::span<const GroupRequest> groups);

 private:
  struct Seen {
    std::uint64_t entry;  // the inode of its /proc entry, new for a reused id
    std::uint32_t pgid;
    std::uint32_t ppid;
    std::uint32_t session;
  };

  // None when the process file system cannot be read.
  std::optional<std::vector<Metrics>> read_proc(std::span<const GroupRequest> groups);

  std::string root_;
  std::unordered_map<std::uint32_t, Seen> seen_;  // by process id
};

// One listing of a fresh sampler.
std::vector<Metrics> inspect_groups(std::span<const GroupRequest> groups);
Metrics inspect(std::uint32_t pgid, CpuHistory& history);

// The same from one `ps` listing and one `lsof` over the ids of all groups,
// each listener attributed by its process id. `cpu` is then the sum of the
// `%cpu` that ps prints, which on Linux is a process's processor time
// divided by its whole lifetime, not its recent share.
std::vector<Metrics> inspect_with_tools(const std::vector<std::uint32_t>& pgids);

// The readers of the two tools' output, apart from running them.
struct GroupUsage {
  std::vector<std::string> pids;  // the group's process ids as ps wrote them
  double cpu = 0;
  std::uint64_t memory = 0;
};

// Lines of `ps -axo pid=,pgid=,%cpu=,rss=` that belong to group `pgid`.
// A %CPU that is not a finite number counts as 0.
GroupUsage read_ps(std::string_view output, std::uint32_t pgid);

// The ports of the name lines of `lsof -Fn`, ascending and distinct.
std::vector<std::uint16_t> read_lsof_ports(std::string_view output);

// The ids to hand to lsof: the group id and the group's pids, sorted as
// texts and distinct, joined with ",".
std::string lsof_pid_list(std::uint32_t pgid, std::vector<std::string> pids);

// The ids lsof is asked about for one group: the group id and its pids,
// sorted as texts and distinct.
std::vector<std::string> lsof_ids(std::uint32_t pgid, std::vector<std::string> pids);

// The ports of each process (its "p" line) in `lsof -Fn` output, as read by
// read_lsof_ports; name lines before any process line belong to none.
std::map<std::string, std::vector<std::uint16_t>, std::less<>> read_lsof_ports_by_pid(
    std::string_view output);

// The sample of each group from its usage and the ports of the processes of
// one lsof over all of them.
std::vector<Metrics> group_metrics(
    const std::vector<std::uint32_t>& pgids, const std::vector<GroupUsage>& usages,
    const std::map<std::string, std::vector<std::uint16_t>, std::less<>>& ports_by_pid);

}  // namespace torvane::ports
