/*
 * Reads manifests through the bounded regular-file reader and rejects text that is not UTF-8.
 * Tests entries with stat, which follows links.
 */
#include "projects/manifest.hpp"

#include <sys/stat.h>

#include "support/dir_listing.hpp"
#include "support/file_read.hpp"
#include "support/text.hpp"

namespace torvane::projects {

std::optional<std::string> read_manifest(const std::string& folder, std::string_view name) {
  auto bytes = support::read_regular_file(support::join_path(folder, name), kManifestMaxBytes);
  if (!bytes || !support::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool entry_exists(const std::string& folder, std::string_view name) {
  struct stat info {};
  // Any stat failure, a permission error included, counts as missing.
  return stat(support::join_path(folder, name).c_str(), &info) == 0;
}

}  // namespace torvane::projects
