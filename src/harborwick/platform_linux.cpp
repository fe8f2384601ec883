// Linux: SO_PEERCRED stands in for getpeereid and LOCAL_PEERPID, and the
// /proc/PID/exe link for proc_pidpath.
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harborwick/platform.hpp"

namespace torvane::harborwick {

namespace {

constexpr std::size_t kPathLimit = 4096;

std::optional<std::string> read_executable_link(const std::string& link) {
  char buffer[kPathLimit];
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  // A full buffer may hold a cut path.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  std::string target(buffer, static_cast<std::size_t>(length));
  // The kernel marks an unlinked executable this way; the path names
  // nothing, or something else by now.
  if (target.ends_with(" (deleted)")) return std::nullopt;
  return target;
}

}  // namespace

std::optional<PeerCredentials> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials || credentials.pid <= 0) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.uid, credentials.pid};
}

std::optional<std::string> process_executable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return read_executable_link(fmt::format("/proc/{}/exe", pid));
}

std::optional<std::string> own_executable() { return read_executable_link("/proc/self/exe"); }

}  // namespace torvane::harborwick
