// Kept apart from scan() so the walk can be used without detection.
#include <algorithm>
#include <string_view>

#include "projects/manifest.hpp"
#include "projects/scan.hpp"
#include "support/dir_listing.hpp"

namespace torvane::projects {
namespace {

// A folder is recorded when any of these names exists in it, as a file or a folder.
constexpr std::string_view kProjectMarkers[] = {
    ".git", "package.json", "Cargo.toml", "pyproject.toml",
    "requirements.txt", "Dockerfile", "go.mod", "Makefile"};

// Matched exactly, so "Build" is entered; names starting with '.' are skipped separately.
constexpr std::string_view kSkippedFolders[] = {
    "dist", "venv", "build", "target", "vendor", "__pycache__", "node_modules"};

bool looks_like_project(const std::string& folder) {
  return std::any_of(std::begin(kProjectMarkers), std::end(kProjectMarkers),
                     [&](std::string_view marker) { return entry_exists(folder, marker); });
}

bool is_skipped(std::string_view name) {
  return name.starts_with('.') ||
         std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) !=
             std::end(kSkippedFolders);
}

}  // namespace

void scan_walk(const std::string& folder, int depth, std::vector<std::string>& found) {
  // The root is depth 0, so six levels are examined; at 100 folders nothing is recorded or
  // entered.
  if (depth > kScanMaxDepth || found.size() >= kScanMaxFolders) return;
  // Recorded before its subfolders are walked, which puts parents first.
  if (looks_like_project(folder)) found.push_back(folder);
  auto listing = support::DirListing::open(folder);
  if (!listing) return;
  while (auto entry = listing->next()) {
    // Checked per entry because a subtree walked earlier may have filled the list.
    if (found.size() >= kScanMaxFolders) return;
    if (entry->kind != support::EntryKind::kDirectory || is_skipped(entry->name)) continue;
    scan_walk(support::join_path(folder, entry->name), depth + 1, found);
  }
}

}  // namespace torvane::projects
