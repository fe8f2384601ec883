#include "app/startup.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "execution/failure.hpp"
#include "app/data_folder.hpp"
#include "storage/storage.hpp"
#include "support/os_error.hpp"

namespace torvane::app {

namespace {

Result<support::UniqueFd> lock_instance(const std::filesystem::path& folder) {
  auto path = folder / "torvane.lock";
  support::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The system's text alone would not say which file to fix.
  if (!fd) {
    const int error = errno;
    return fail("Cannot open " + path.string() + ": " + support::os_error(error));
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return fail(kAlreadyRunning);
    return fail("Cannot lock " + path.string() + ": " + support::os_error(error));
  }
  return fd;
}

}  // namespace

Result<Engine> start_engine(const std::filesystem::path& folder, runner::UpdateCallback on_update) {
  if (auto prepared = prepare_data_folder(folder); !prepared) return pass_on(prepared);
  auto lock = lock_instance(folder);
  if (!lock) return pass_on(lock);
  auto storage = storage::Storage::open(folder / std::string(kDatabaseFile), execution::failure);
  if (!storage) return pass_on(storage);
  Engine engine;
  engine.runner = runner::Runner::create(std::move(*storage), std::move(on_update));
  engine.instance_lock = std::move(*lock);
  return engine;
}

}  // namespace torvane::app
