// Test support: a stand-in for the companion tool, which does not exist on
// the test machines. FakeCompanion serves the status probe on a Unix socket
// from a thread of the test; FakeInstallation lays out an executable and its
// shell helper under a temporary prefix. Compiled into the tests only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "harborwick/probe.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "support/unique_fd.hpp"

namespace torvane::harborwick::testing {

using support::testing::TemporaryDirectory;
using support::testing::read_file;
using support::testing::write_file;

// How the fake tool treats a connection.
enum class FakeBehaviour {
  kReply,        // read the request to its end, send the reply, close
  kNeverAccept,  // listen, never accept
  kSilent,       // read the request, then hold the connection without a word
  kTrickle,      // read the request, then send the reply one byte every 150 ms
};

// Serves "berthwatch.sock" in a private directory until dropped. The peer a
// probe sees is this test process.
class FakeCompanion {
 public:
  explicit FakeCompanion(std::string reply, FakeBehaviour behaviour = FakeBehaviour::kReply)
      : FakeCompanion(std::move(reply), behaviour, std::string()) {}

  // Serves in `directory`, created with mode 0700 (it must not exist yet);
  // removed again when dropped.
  FakeCompanion(std::string reply, FakeBehaviour behaviour, std::string directory)
      : reply_(std::move(reply)), behaviour_(behaviour) {
    if (directory.empty()) {
      owned_directory_.emplace("harborwick-fake");
      directory_ = owned_directory_->path();
    } else {
      if (::mkdir(directory.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
      directory_ = directory;
      remove_directory_ = true;
    }
    socket_path_ = directory_ + "/berthwatch.sock";
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 ||
        ::listen(listener_.get(), behaviour_ == FakeBehaviour::kNeverAccept ? 0 : 8) != 0) {
      throw std::runtime_error("cannot serve the fake socket");
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    stop_read_.reset(fds[0]);
    stop_write_.reset(fds[1]);
    server_ = std::thread([this] { serve(); });
  }

  FakeCompanion(const FakeCompanion&) = delete;
  FakeCompanion& operator=(const FakeCompanion&) = delete;

  ~FakeCompanion() {
    stop_write_.reset();  // wakes the server: its stop end reads end of file
    server_.join();
    if (remove_directory_) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

  const std::string& directory() const { return directory_; }
  const std::string& socket_path() const { return socket_path_; }

  // The probe, run against this fake on behalf of the effective user.
  std::optional<ProbeResult> probe() const { return probe_socket_directory(directory_, ::geteuid()); }

  // The probe as if the tool's own process had answered: the real peer is
  // this test, whose executable stands in for `executable`.
  std::optional<ProbeResult> probe_as(const std::string& executable) const {
    auto result = probe();
    if (result) result->executable = executable;
    return result;
  }

  // The last request read to its end ("" before any).
  std::string last_request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
  }

 private:
  // Waits for `fd` to be ready, or for the stop signal; false on stop.
  bool wait(int fd, short events) const {
    pollfd entries[2] = {{fd, events, 0}, {stop_read_.get(), POLLIN, 0}};
    while (true) {
      int ready = ::poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || entries[1].revents != 0) return false;
      return true;
    }
  }

  bool stopped(std::chrono::milliseconds period) const {
    pollfd entry{stop_read_.get(), POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(period.count())) != 0;
  }

  void serve() {
    if (behaviour_ == FakeBehaviour::kNeverAccept) {
      pollfd entry{stop_read_.get(), POLLIN, 0};
      while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
      }
      return;
    }
    while (wait(listener_.get(), POLLIN)) {
      support::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      std::string request;
      char buffer[4096];
      while (wait(connection.get(), POLLIN)) {
        ssize_t got = ::read(connection.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        last_request_ = request;
      }
      switch (behaviour_) {
        case FakeBehaviour::kReply:
          ::send(connection.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
          break;
        case FakeBehaviour::kSilent:
          stopped(std::chrono::milliseconds(-1));  // holds the connection until dropped
          return;
        case FakeBehaviour::kTrickle:
          for (char c : reply_) {
            if (::send(connection.get(), &c, 1, MSG_NOSIGNAL) != 1) break;
            if (stopped(std::chrono::milliseconds(150))) return;
          }
          break;
        case FakeBehaviour::kNeverAccept:
          break;
      }
    }
  }

  std::string reply_;
  FakeBehaviour behaviour_;
  std::optional<TemporaryDirectory> owned_directory_;
  bool remove_directory_ = false;
  std::string directory_;
  std::string socket_path_;
  support::UniqueFd listener_;
  support::UniqueFd stop_read_;
  support::UniqueFd stop_write_;
  mutable std::mutex mutex_;
  std::string last_request_;
  std::thread server_;
};

// The tool as installed under a prefix: bin/harborwick (a program that does
// nothing) and share/harborwick/shell/harborwick.sh, whose hw_berthwatch_on
// prints a line (the wrapping discards it), appends HARBORWICK_BIN to
// marker() and returns `switch_on_status`.
class FakeInstallation {
 public:
  explicit FakeInstallation(int switch_on_status = 0, std::string_view prefix_name = "harborwick")
      : root_(prefix_name) {
    executable_ = root_.path("bin/harborwick");
    helper_ = root_.path("share/harborwick/shell/harborwick.sh");
    marker_ = root_.path("switched-on");
    write_file(executable_, "#!/bin/sh\nexit 0\n", 0755);
    write_file(helper_,
               "hw_berthwatch_on() {\n"
               "  echo 'capture on'\n"
               "  printf '%s\\n' \"$HARBORWICK_BIN\" >> " + quoted(marker_) + "\n" +
               fmt::format("  return {}\n", switch_on_status) +
               "}\n",
               0644);
    // mkdtemp made the prefix 0700; the folders above it are the system's.
    for (const auto& folder : {root_.path("bin"), root_.path("share"), root_.path("share/harborwick"),
                               root_.path("share/harborwick/shell")}) {
      ::chmod(folder.c_str(), 0755);
    }
  }

  const std::string& prefix() const { return root_.path(); }
  const std::string& executable() const { return executable_; }
  const std::string& helper() const { return helper_; }
  // One line per switch-on: the HARBORWICK_BIN the helper saw.
  const std::string& marker() const { return marker_; }

 private:
  static std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return out + "'";
  }

  TemporaryDirectory root_;
  std::string executable_;
  std::string helper_;
  std::string marker_;
};

}  // namespace torvane::harborwick::testing
