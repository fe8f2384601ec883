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
// How many git probes (and then folder detections) a scan runs at once, on
// its own thread and threads of its own: git is mostly process start and
// small reads, so a few at a time cut the wait without crowding the machine.
inline constexpr std::size_t kScanProbesAtOnce = 8;

// Resolves `text` (its error passes through), walks the tree and detects
// every recorded folder; folders whose detection fails are left out. A
// folder comes before the folders inside it, siblings in listing order.
// Folders whose git state provably is one repository's share one probe of
// it (projects/shared_probe.hpp), so each project's git state is what a
// probe of its own folder gives. `git_limit` bounds each probe.
Result<std::vector<models::Project>> scan(std::string_view text,
                                          std::chrono::milliseconds git_limit = git::kProbeLimit);

// Records `folder` when it holds a project marker, then walks its
// subfolders (symbolic links not followed; hidden and heavy folders such as
// node_modules skipped) at depth + 1. Nothing happens past kScanMaxDepth or
// once `found` holds kScanMaxFolders folders.
void scan_walk(const std::string& folder, int depth, std::vector<std::string>& found);

}  // namespace torvane::projects
