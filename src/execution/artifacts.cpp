/*
 * Measures expected artifacts and checks them after a run. artifact_size sums regular files,
 * descending through folders and refusing links; is_reserved_artifact_path marks the working
 * directory and its backups folder; verify_artifacts resolves each expected entry through
 * local_path and measures it, in the entries' order.
 */
#include "execution/artifacts.hpp"

#include <sys/stat.h>

#include "execution/working_directory.hpp"
#include "support/dir_listing.hpp"
#include "support/os_error.hpp"

namespace torvane::execution {

namespace fs = std::filesystem;

Result<std::uint64_t> artifact_size(const fs::path& path) {
  struct stat info{};
  // lstat, not stat, so a link is seen as itself and refused instead of being measured through.
  if (::lstat(path.c_str(), &info) != 0) return fail(support::last_os_error());
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  if (S_ISLNK(info.st_mode)) return fail("Artifact symlinks require release-script verification");

  // Anything else is read as a folder; a socket or device fails right here.
  auto names = support::list_names(path.native());
  if (!names) return pass_on(names);
  std::uint64_t total = 0;
  // Any failure below stops the whole sum; a folder holding files of 10 and 20 bytes gives 30.
  for (const auto& name : *names) {
    auto size = artifact_size(path / name);
    if (!size) return size;
    total += *size;
  }
  return total;
}

bool is_reserved_artifact_path(const fs::path& working_directory, const fs::path& resolved) {
  return normalised(resolved) == normalised(working_directory) ||
         is_within(resolved, working_directory / kBackupsFolder);
}

Result<std::vector<models::Artifact>> verify_artifacts(const fs::path& working_directory,
                                                       const std::vector<std::string>& expected) {
  std::vector<models::Artifact> artifacts;
  for (const auto& entry : expected) {
    auto resolved = local_path(working_directory, entry);
    if (!resolved) return pass_on(resolved);
    auto size = artifact_size(*resolved);
    // The measurement's own message is replaced by one that names the entry as written.
    if (!size) return fail("Expected artifact missing or unverifiable: " + entry);
    artifacts.push_back({path_text(*resolved), *size});
  }
  return artifacts;
}

}  // namespace torvane::execution
