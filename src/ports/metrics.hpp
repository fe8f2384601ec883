// Resource use of a running command's process group: CPU, resident memory
// and listening TCP ports, sampled through ps and lsof.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::ports {

// One sample of a process group. `ports` is ascending and holds each port
// once; `cpu` is finite.
struct Metrics {
  std::vector<std::uint16_t> ports;
  double cpu = 0;            // summed %CPU of the group's processes
  std::uint64_t memory = 0;  // summed resident set size, in bytes
  bool operator==(const Metrics&) const = default;
};

// Samples the group `pgid`. Never fails: a tool that cannot start leaves its
// figures at zero or empty.
Metrics inspect(std::uint32_t pgid);

// Samples several groups at once with one ps listing and one lsof over the
// ids of all of them, each listener attributed by its process id: the
// answer for each group (in the order given) is what inspect() gives it.
std::vector<Metrics> inspect_groups(const std::vector<std::uint32_t>& pgids);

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
