/*
 * Creates the application data folder and its missing parents, reporting the system's own error
 * text, then narrows the folder to its owner.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "lib/data_folder.hpp"
#include "support/os_error.hpp"

namespace torvane::desktop {

namespace {

// mkdir -p with the system's error text (std::filesystem words its own).
Result<void> make_directories(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  // EEXIST succeeds only when a directory is there; a file of that name fails with EEXIST.
  if (error == EEXIST) {
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(support::os_error(EEXIST));
  }
  // Only a missing parent leads to recursion, which stops at a path with no parent or at the root,
  // whose parent is itself.
  if (error != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder) {
    return fail(support::os_error(error));
  }
  if (auto parent = make_directories(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return {};
  return fail(support::last_os_error());
}

}  // namespace

Result<void> prepare_data_folder(const std::filesystem::path& folder) {
  if (auto made = make_directories(folder); !made) return made;
  // chmod runs even when the folder already existed, narrowing wider bits to 0700.
  if (::chmod(folder.c_str(), 0700) != 0) return fail(support::last_os_error());
  return {};
}

}  // namespace torvane::desktop
