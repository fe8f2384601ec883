#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "app/data_folder.hpp"
#include "support/os_error.hpp"

namespace torvane::app {

namespace {

// A start-up failure names the path it failed on: the system's text alone
// does not say which folder to fix.
std::string cannot(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + support::os_error(error);
}

// mkdir -p with the system's error text (std::filesystem words its own).
Result<void> make_directories(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == EEXIST) {
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(cannot(kCannotCreateFolder, folder, EEXIST));
  }
  if (error != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder) {
    return fail(cannot(kCannotCreateFolder, folder, error));
  }
  if (auto parent = make_directories(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  error = errno;
  if (error == EEXIST) return {};
  return fail(cannot(kCannotCreateFolder, folder, error));
}

}  // namespace

Result<support::UniqueFd> prepare_data_folder(const std::filesystem::path& folder) {
  if (auto made = make_directories(folder); !made) return pass_on(made);
  // One descriptor for the check, the bits and the lock: the folder judged
  // is the folder changed, even if the path is replaced meanwhile.
  support::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) {
    const int error = errno;
    return fail(cannot(kCannotOpenFolder, folder, error));
  }
  struct stat info;
  if (::fstat(opened.get(), &info) != 0) {
    const int error = errno;
    return fail(cannot(kCannotOpenFolder, folder, error));
  }
  // As OpenSSH does for its files: a folder of another user (a shared,
  // world-writable one behind a symbolic link, say) is neither used nor
  // re-permissioned.
  if (info.st_uid != ::geteuid()) {
    return fail(std::string(kFolderNotOwned) + " " + folder.string() +
                ": it belongs to user id " + std::to_string(info.st_uid) +
                ", not to the user running Torvane (user id " + std::to_string(::geteuid()) +
                ")");
  }
  if (::fchmod(opened.get(), 0700) != 0) {
    const int error = errno;
    return fail(cannot(kCannotRestrictFolder, folder, error));
  }
  return opened;
}

}  // namespace torvane::app
