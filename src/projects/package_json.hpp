// What a folder's package.json tells detection: name, description, package
// manager (from the lock files), frameworks and one action per script.
#pragma once

#include <string>
#include <string_view>

#include "models/project.hpp"

namespace torvane::projects {

// Fills `project` from `folder`/package.json. A file that is missing,
// unreadable, not UTF-8 or not JSON changes nothing at all.
void read_package_json(const std::string& folder, models::Project& project);

// Whether `folder`/package.json names `package` with a non-null value under
// "dependencies" or "devDependencies"; false for a file that cannot be read
// as JSON.
bool declares_dependency(const std::string& folder, std::string_view package);

}  // namespace torvane::projects
