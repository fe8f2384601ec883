// New actions with the defaults their category implies.
#pragma once

#include <string>

#include "models/project.hpp"

namespace torvane::projects {

// A new action with a fresh id, icon "Terminal", environment "Local" and an
// empty policy. "Deploy" asks for confirmation "Only in Production" and is
// pinned; "Development" is pinned and persistent; "Test" and "Build" are
// pinned; any other category (compared exactly) is none of these.
models::Preset preset(std::string name, std::string command, std::string category);

}  // namespace torvane::projects
