#include "app/startup.hpp"

#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "execution/failure.hpp"
#include "app/data_folder.hpp"
#include "storage/storage.hpp"
#include "support/os_error.hpp"

namespace torvane::app {

namespace {

// The lock is held on the data folder itself: a lock file could be deleted
// while the app runs, letting a second instance in.
Result<void> lock_instance(const support::UniqueFd& folder_fd, const std::filesystem::path& folder) {
  if (::flock(folder_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return fail(kAlreadyRunning);
    // The system's text alone would not say which folder to fix.
    return fail("Cannot lock " + folder.string() + ": " + support::os_error(error));
  }
  return {};
}

}  // namespace

Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update) {
  auto prepared = prepare_data_folder(folder);
  if (!prepared) return pass_on(prepared);
  if (auto locked = lock_instance(*prepared, folder); !locked) return pass_on(locked);
  auto storage = storage::Storage::open(folder / std::string(kDatabaseFile), execution::failure);
  if (!storage) return pass_on(storage);
  Engine engine;
  engine.storage = *storage;
  engine.runner = runner::Runner::create(std::move(*storage), std::move(on_update));
  engine.instance_lock = std::move(*prepared);
  try {
    engine.summaries_read = std::jthread([storage = engine.storage] {
      // Only a head start: a failure is the first snapshot's to answer.
      try {
        (void)storage->recent_summaries();
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the first snapshot reads them itself.
  }
  return engine;
}

}  // namespace torvane::app
