// A session bus of a test's own: a dbus-daemon started for the test and
// ended with it, so the programs the test starts find each other on it and
// nothing else (a desktop's own Torvane, another test's programs, the bus
// GLib would start on the X display). The services it starts on demand (the
// accessibility bus, say) run with the environment it was given.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace torvane::e2e {

// What a program is given for "no session bus": GLib takes the address as
// is, finds no transport in it and neither looks further nor starts one.
inline constexpr char kNoSessionBus[] = "DBUS_SESSION_BUS_ADDRESS=disabled:";

class SessionBus {
 public:
  // Null when no dbus-daemon could be started (the error says why).
  static std::unique_ptr<SessionBus> start(const std::vector<std::string>& environment, std::string& error) {
    std::vector<char*> envp;
    std::vector<std::string> copy = environment;
    for (std::string& entry : copy) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
    GPid pid = 0;
    int out = -1;
    GError* failure = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, envp.data(),
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, nullptr, &out, nullptr, &failure)) {
      error = std::string("dbus-daemon could not be started (apt-get install dbus-daemon): ") + failure->message;
      g_error_free(failure);
      return nullptr;
    }
    auto bus = std::unique_ptr<SessionBus>(new SessionBus(pid));
    // The daemon prints its address once it listens.
    char byte = 0;
    while (::read(out, &byte, 1) == 1 && byte != '\n') bus->address_ += byte;
    ::close(out);
    if (bus->address_.empty()) {
      error = "dbus-daemon printed no address";
      return nullptr;
    }
    return bus;
  }

  ~SessionBus() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }
  // The environment entry that puts a program on this bus.
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  explicit SessionBus(GPid pid) : pid_(pid) {}
  GPid pid_;
  std::string address_;
};

}  // namespace torvane::e2e
