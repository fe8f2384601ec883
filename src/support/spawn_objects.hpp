// posix_spawn's attribute and file-action objects as owners, destroyed on
// every path: for the spawns of support/process and of a run's reaper.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace torvane::support {

struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  // The child starts with no signal blocked and every disposition at its
  // default, whatever this process had set; `flags` are added to that.
  void clean_signals(short flags) {
    posix_spawnattr_setflags(&value, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&value, &empty);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&value, &all);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace torvane::support
