// Expected artifacts of an action: measuring them, the rule for which paths
// may name one, and the post-run check that every one exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "models/run.hpp"
#include "support/result.hpp"

namespace torvane::execution {

// The backups folder, directly inside the working directory.
inline constexpr std::string_view kBackupsFolder = ".torvane-backups";

// Total size in bytes of a regular file, or of every file below a folder.
// A symbolic link anywhere gives "Artifact symlinks require release-script
// verification"; other failures give the system text.
Result<std::uint64_t> artifact_size(const std::filesystem::path& path);

// Whether a resolved artifact path is the working directory itself or lies in
// its backups folder (the folder itself included): such a path names no
// specific output and must never be backed up.
bool is_reserved_artifact_path(const std::filesystem::path& working_directory,
                               const std::filesystem::path& resolved);

// After a successful exit: one Artifact {resolved path, size} per expected
// entry, in order. A path refused by local_path gives its message; one that
// cannot be measured gives "Expected artifact missing or unverifiable: " +
// the entry as written.
Result<std::vector<models::Artifact>> verify_artifacts(const std::filesystem::path& working_directory,
                                                       const std::vector<std::string>& expected);

}  // namespace torvane::execution
