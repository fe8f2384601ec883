// Resource use of a running command's process group: CPU, resident memory
// and listening TCP ports, sampled through ps and lsof.
#pragma once

#include <cstdint>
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

}  // namespace torvane::ports
