#include "app/startup.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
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

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// The lock goes on the file the database path leads to, opened through any
// link: SQLite follows a symbolic link to its target (and keeps its log
// beside the target), so two data folders can share one database file and
// the folder locks alone would let both in. The open is the one SQLite
// would make first (a missing file is created, 0644 before the mask), and
// never blocks.
Result<support::UniqueFd> lock_database(const std::filesystem::path& file) {
  support::UniqueFd opened(
      ::open(file.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!opened) {
    const int error = errno;
    return fail(std::string(kCannotOpenDatabase) + " " + file.string() + ": " +
                support::os_error(error));
  }
  if (::flock(opened.get(), LOCK_EX | LOCK_NB) == 0) return opened;
  const int error = errno;
  if (error != EWOULDBLOCK) {
    return fail("Cannot lock " + file.string() + ": " + support::os_error(error));
  }
  // This folder was free, so the other instance reached the file by
  // another name.
  const std::unique_ptr<char, FreeDeleter> target(::realpath(file.c_str(), nullptr));
  if (target && file != target.get()) {
    return fail("Torvane is already running with the database " + std::string(target.get()) +
                ", which " + file.string() + " links to.");
  }
  return fail("Torvane is already running with the database " + file.string() +
              ", through another link to it.");
}

}  // namespace

Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update) {
  auto prepared = prepare_data_folder(folder);
  if (!prepared) return pass_on(prepared);
  if (auto locked = lock_instance(*prepared, folder); !locked) return pass_on(locked);
  const std::filesystem::path file = folder / std::string(kDatabaseFile);
  auto database_lock = lock_database(file);
  if (!database_lock) return pass_on(database_lock);
  auto storage = storage::Storage::open(file, execution::failure);
  // The store's own message alone would not say which file to fix.
  if (!storage) {
    return fail(std::string(kCannotOpenDatabase) + " " + file.string() + ": " + storage.error());
  }
  Engine engine;
  engine.database_lock = std::move(*database_lock);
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
