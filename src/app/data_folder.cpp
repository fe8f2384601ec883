#include <sys/stat.h>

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

Result<void> prepare_data_folder(const std::filesystem::path& folder) {
  if (auto made = make_directories(folder); !made) return made;
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int error = errno;
    return fail(cannot(kCannotRestrictFolder, folder, error));
  }
  return {};
}

}  // namespace torvane::app
