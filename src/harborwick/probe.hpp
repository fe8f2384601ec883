// The live probe: asks the running companion tool, over its private
// per-user Unix socket, whether Berthwatch capture is on.
//
// The probe runs while every launch waits for it, so it is bounded: connect,
// write and read get at most 500 ms each and 1 s together. It never runs as
// root, and it speaks only to a socket in a directory that only the user can
// reach, served by a process of the same user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace torvane::harborwick {

struct ProbeResult {
  // The executable of the process that answered, when the kernel names it.
  std::optional<std::string> executable;
  bool enabled = false;
  bool operator==(const ProbeResult&) const = default;
};

// Probes "/tmp/harborwick-EUID/berthwatch.sock"; none as root and on every
// failure (missing, foreign or too open directory or socket, refused or
// foreign peer, deadline passed, reply too long or malformed).
std::optional<ProbeResult> probe_live_berthwatch();

// The probe of the socket "berthwatch.sock" in `directory`, on behalf of
// `effective_user`: the directory, the socket and the peer must all belong
// to that user. Does not refuse root; the caller decides that.
std::optional<ProbeResult> probe_socket_directory(const std::string& directory,
                                                  uid_t effective_user);

}  // namespace torvane::harborwick
