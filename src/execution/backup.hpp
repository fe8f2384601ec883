// Verified copies of a run's existing expected artifacts, made before launch
// into .torvane-backups/<startedAt>-<id>/ under the working directory.
//
// Invariants: an existing file is never overwritten (every file is created
// exclusively); a copy that is reported as made was read back and compared
// byte for byte after being forced to disk; a file copy that failed is removed,
// so nothing left in the backups folder looks like a good backup that is not.
#pragma once

#include <filesystem>
#include <vector>

#include "models/project.hpp"
#include "models/run.hpp"
#include "support/result.hpp"

namespace torvane::execution {

// Copies a regular file or a folder tree to `destination` (missing parents
// created) and proves every copied file equal to its source; a copied file
// takes its source's permission bits. Symbolic links are refused, and the
// first failure is returned (copies made before it stay).
Result<void> copy_verified(const std::filesystem::path& source,
                           const std::filesystem::path& destination);

// Backs up every existing expected artifact of `preset` for `run`, in policy
// order; one Artifact {copy's path, copy's size} per copied entry, missing
// entries skipped. The first failure ends the backup with its text.
Result<std::vector<models::Artifact>> backup(const std::filesystem::path& working_directory,
                                             const models::Preset& preset, const models::Run& run);

}  // namespace torvane::execution
