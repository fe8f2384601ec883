// Start-up shared by the desktop application and the headless bridge: the
// data folder, the single-instance lock, the store and the one Runner.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace torvane::app {

inline constexpr std::string_view kAlreadyRunning = "Torvane is already running.";
inline constexpr std::string_view kDatabaseFile = "torvane.sqlite";
// A store that cannot be opened at start: this, the database file's path,
// ": " and the store's own message.
inline constexpr std::string_view kCannotOpenDatabase = "Cannot open the database";

struct Engine {
  // The database file, locked as what its path resolves to, for the life of
  // the process: a data folder elsewhere whose database is a link to this
  // one must not open it meanwhile. First, so it is released after the
  // store (closing any descriptor of the file drops SQLite's own locks).
  support::UniqueFd database_lock;
  std::shared_ptr<runner::Runner> runner;
  // The Runner's store, for the close at a normal exit.
  std::shared_ptr<storage::Storage> storage;
  // The data folder, locked for the life of the process. A second instance
  // would mark the first one's live runs interrupted when it opens the store.
  support::UniqueFd instance_lock;
  // Reads the summaries of the stored runs while the page loads, so that its
  // first snapshot finds them kept: over a full history the first read of
  // the rows is the longest step between start and the first drawn list.
  std::jthread summaries_read;
};

// Prepares `folder` (created, the user's own, 0700), takes the instance lock
// on it and on its database file (a link followed), opens the store in it, creates the Runner with `on_update` and
// starts reading the stored runs' summaries.
Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update);

}  // namespace torvane::app
