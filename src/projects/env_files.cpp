/*
 * Collects the names in a folder's listing that begin with ".env", whatever their kind, in listing
 * order.
 */
#include "projects/env_files.hpp"

#include "support/dir_listing.hpp"
#include "support/text.hpp"

namespace torvane::projects {

std::vector<std::string> env_files(const std::string& folder) {
  std::vector<std::string> names;
  auto listing = support::DirListing::open(folder);
  if (!listing) return names;
  while (auto entry = listing->next()) {
    // The name is decoded before the prefix test, so a name with undecodable bytes can still
    // match.
    std::string name = support::decode_lossy(entry->name);
    if (name.starts_with(".env")) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace torvane::projects
