/*
 * Asks a running companion over a Unix socket whether capture is on. probe_socket_directory first
 * requires the directory and the socket to be private to the effective user. It then connects
 * without blocking, checks that the peer runs as that user, and sends a request naming this
 * application's executable and working directory. It half-closes the socket, reads the reply until
 * the peer closes, and parses it. Connect, write and read each get a deadline of at most 500 ms
 * inside one 1000 ms budget; any failure yields none rather than an error.
 */
#include "harborwick/probe.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "harborwick/platform.hpp"
#include "harborwick/probe_wire.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

namespace torvane::harborwick {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStepLimit{500};
// For example, if connecting takes 450 ms and writing 400 ms, the read gets only the 150 ms left
// in the budget.
constexpr milliseconds kOverallLimit{1000};

// Reachable by its owner alone: nothing for group or others.
bool private_to(const struct stat& status, uid_t user) {
  // The 077 mask covers every group and other bit, so even read access for others fails.
  return (status.st_mode & 077) == 0 && status.st_uid == user;
}

// The end of the next step: 500 ms from now, never past the overall end.
Clock::time_point step_deadline(Clock::time_point overall) {
  return std::min(Clock::now() + kStepLimit, overall);
}

// Waits for `events` on `fd` until `deadline`; false when it passed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    // Rounding up turns a sub-millisecond remainder into a 1 ms poll instead of 0, which would
    // return at once and spin.
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    // After EINTR or a timeout the loop recomputes the time left; once that reaches zero the next
    // pass returns false.
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool connect_within(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  while (true) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return true;
    }
    if (errno == EINTR) continue;
    // The socket is non-blocking, so a busy listener shows up as EAGAIN rather than a blocked
    // call.
    if (errno == EAGAIN) {
      // The listener's backlog is full: it is not accepting. Try again
      // shortly, until the deadline.
      if (Clock::now() >= deadline) return false;
      // Each retry sleeps at most 10 ms, and less when the deadline is nearer.
      std::this_thread::sleep_for(std::min(milliseconds(10), std::chrono::ceil<milliseconds>(
                                                                 deadline - Clock::now())));
      continue;
    }
    // EINPROGRESS means the connection is still pending: wait until writable, then read SO_ERROR
    // for the outcome.
    if (errno != EINPROGRESS) return false;
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

bool write_within(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    // A zero-byte send or any other error fails the whole write.
    return false;
  }
  return true;
}

// Everything the peer sends until it closes; none past the deadline or the
// reply limit.
std::optional<std::string> read_within(int fd, Clock::time_point deadline) {
  std::string reply;
  char buffer[4096];
  while (true) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // End of stream returns what has arrived so far, possibly an empty string.
    if (got == 0) return reply;
    if (got > 0) {
      reply.append(buffer, static_cast<std::size_t>(got));
      // The limit is checked after each chunk, so up to one extra buffer may be read before giving
      // up.
      if (reply.size() > kReplyLimit) return std::nullopt;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::nullopt;
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
  }
}

}  // namespace

std::optional<ProbeResult> probe_live_berthwatch() {
  const uid_t user = ::geteuid();
  // Root is never probed, so status and command_integration always see no capture under root.
  if (user == 0) return std::nullopt;
  return probe_socket_directory(fmt::format("/tmp/harborwick-{}", user), user);
}

std::optional<ProbeResult> probe_socket_directory(const std::string& directory,
                                                  uid_t effective_user) {
  const std::string socket_path = directory + "/berthwatch.sock";
  struct stat status{};
  // lstat does not follow links, so a symlink in place of the directory or the socket fails the
  // type check.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      !private_to(status, effective_user)) {
    return std::nullopt;
  }
  if (::lstat(socket_path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
      !private_to(status, effective_user)) {
    return std::nullopt;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL, which the memcpy copies as well.
  if (socket_path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);

  // CLOEXEC keeps the descriptor out of child processes; UniqueFd closes it on every return below.
  support::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection) return std::nullopt;
  // The overall budget starts just before connecting, so the file checks above do not count toward
  // it.
  const auto overall = Clock::now() + kOverallLimit;
  if (!connect_within(connection.get(), address, step_deadline(overall))) return std::nullopt;

  auto peer = peer_credentials(connection.get());
  // A socket connectable by this user but served by another user is refused.
  if (!peer || peer->user != effective_user) return std::nullopt;

  auto executable = own_executable();
  char cwd[4096];
  if (!executable || ::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
  const std::string request = probe_request(support::decode_lossy(*executable), support::decode_lossy(cwd));

  if (!write_within(connection.get(), request, step_deadline(overall))) return std::nullopt;
  // Half-closing marks the end of the request, so the peer can reply and close, and the read ends
  // there.
  if (::shutdown(connection.get(), SHUT_WR) != 0) return std::nullopt;
  auto bytes = read_within(connection.get(), step_deadline(overall));
  if (!bytes) return std::nullopt;
  auto reply = parse_probe_reply(*bytes);
  if (!reply) return std::nullopt;
  // The executable comes from the peer's pid and may be none; locate_executable then falls back to
  // its search.
  return ProbeResult{process_executable(peer->pid), capture_enabled(*reply)};
}

}  // namespace torvane::harborwick
