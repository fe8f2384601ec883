// Start-up shared by the desktop application and the headless bridge: the
// data folder, the single-instance lock, the store and the one Runner.
#pragma once

#include <filesystem>
#include <memory>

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
};

// Prepares `folder` (created, the user's own, 0700), takes the instance lock
// on it, opens the store in it and creates the Runner with `on_update`.
Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update);

}  // namespace torvane::app
