/*
 * Lists folder entries through POSIX opendir and readdir, holding the handle in a unique_ptr whose
 * deleter calls closedir so it is closed on every return path.
 */
#include "execution/directory_listing.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "support/os_error.hpp"

namespace torvane::execution {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using UniqueDirectory = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace

Result<std::vector<std::string>> list_names(const std::filesystem::path& folder) {
  UniqueDirectory listing(::opendir(folder.c_str()));
  if (!listing) return fail(support::last_os_error());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error, so clearing errno first is the only way
    // to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(support::last_os_error());
      return names;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

bool can_list(const std::filesystem::path& folder) {
  // The temporary handle is closed again at once; a failed opendir gives null.
  return UniqueDirectory(::opendir(folder.c_str())) != nullptr;
}

}  // namespace torvane::execution
