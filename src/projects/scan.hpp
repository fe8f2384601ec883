// The folder scan: every folder of a tree that looks like a project, detected.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "git/git.hpp"
#include "models/project.hpp"
#include "support/result.hpp"

namespace torvane::projects {

inline constexpr int kScanMaxDepth = 5;  // the root is depth 0
inline constexpr std::size_t kScanMaxFolders = 100;

// Resolves `text` (its error passes through), walks the tree and detects
// every recorded folder; folders whose detection fails are left out. A
// folder comes before the folders inside it, siblings in listing order.
// `git_limit` bounds the git probe of each folder.
Result<std::vector<models::Project>> scan(std::string_view text,
                                          std::chrono::milliseconds git_limit = git::kProbeLimit);

// Records `folder` when it holds a project marker, then walks its
// subfolders (symbolic links not followed; hidden and heavy folders such as
// node_modules skipped) at depth + 1. Nothing happens past kScanMaxDepth or
// once `found` holds kScanMaxFolders folders.
void scan_walk(const std::string& folder, int depth, std::vector<std::string>& found);

}  // namespace torvane::projects
