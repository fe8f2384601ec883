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

struct Engine {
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
// on it, opens the store in it, creates the Runner with `on_update` and
// starts reading the stored runs' summaries.
Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update);

}  // namespace torvane::app
