// Turning the path a user typed into a canonical folder path.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace torvane::projects {

// "~" and "~/…" are taken inside the home folder (HOME, else USERPROFILE);
// any other text is a path as written, relative to the working directory.
// Returns the canonical absolute path (links resolved; it must exist), or
// "Home directory unavailable" / "Cannot access directory: " + OS error text.
Result<std::string> resolve(std::string_view text);

}  // namespace torvane::projects
