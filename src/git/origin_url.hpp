// What `git remote get-url origin` prints, told from the configuration
// listing where that is certain, so an inspection need not start it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/config_listing.hpp"

namespace torvane::git {

// The text `remote get-url origin` would print ("" for its failures), or
// none where only git can tell: any `url.<base>.insteadOf` rewriting, a
// URL entry without a value or with an empty one (git versions differ on
// what an empty one means), or no URL entry while the legacy remote files
// in `common` may exist or `common` is unknown. Valid only for a folder
// where git runs a worktree command (its status succeeded) and for entries
// read with the application's environment.
std::optional<std::string> origin_url(const std::vector<ConfigEntry>& entries,
                                      const std::optional<std::string>& common);

}  // namespace torvane::git
