// What the companion integration asks the operating system: who is on the
// other end of a Unix socket, and which executable a process runs. One
// implementation per platform (platform_linux.cpp here).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace torvane::harborwick {

struct PeerCredentials {
  uid_t user = 0;  // effective user id of the peer
  pid_t pid = 0;
};

// The credentials of the process that created the peer end of the connected
// Unix socket `fd`; none when the kernel does not give them.
std::optional<PeerCredentials> peer_credentials(int fd);

// The executable file a process runs; none when it cannot be read or the
// file has been deleted since the process started.
std::optional<std::string> process_executable(pid_t pid);

// This application's own executable, by the same rule.
std::optional<std::string> own_executable();

}  // namespace torvane::harborwick
