// Readers of the kernel's own texts under /proc that the Linux sampler uses,
// apart from reading the files: a process's stat line, a TCP socket table,
// a descriptor's link. Pure, so every form can be tried on written samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "ports/metrics.hpp"

namespace torvane::ports {

// What the sampler takes from /proc/<pid>/stat.
struct ProcessStat {
  ProcessKey key;
  std::uint32_t pgid = 0;
  std::uint64_t cpu_ticks = 0;       // user and system time, in clock ticks
  std::uint64_t resident_pages = 0;  // as statm's resident field counts them
  std::uint32_t ppid = 0;
  std::uint32_t session = 0;
  char state = '?';  // 'Z' for a zombie
};

// The fields of one stat line; none when it does not have their form. The
// command name in parentheses may itself hold blanks and parentheses: the
// fields start after its last ")".
std::optional<ProcessStat> read_proc_stat(std::string_view line);

// The inode and port of each socket in state LISTEN in a table of the form
// of /proc/net/tcp or /proc/net/tcp6 (the header line is skipped; lines
// that do not read are too).
std::unordered_map<std::uint64_t, std::uint16_t> read_listening_sockets(std::string_view table);

// The inode of a descriptor link "socket:[N]"; none for any other link.
std::optional<std::uint64_t> socket_inode(std::string_view link);

// The group's processor share in percent of one processor, from its
// processes as listed `now` (seconds since boot), and its history, which
// this updates: a process known to the history counts what it used since
// then, one it does not know counts all it used since its start. Without a
// history the time counted from is the start of the group's oldest process.
// No time elapsed gives 0.
double group_cpu(std::span<const ProcessStat> members, double now, long ticks_per_second,
                 CpuHistory& history);

}  // namespace torvane::ports
