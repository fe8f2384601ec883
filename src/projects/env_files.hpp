// Names of a folder's environment files.
#pragma once

#include <string>
#include <vector>

namespace torvane::projects {

// Every entry whose name (decoded with replacement) begins with ".env", in
// listing order (".env", ".env.local" and ".envrc" alike); empty when the
// folder cannot be listed.
std::vector<std::string> env_files(const std::string& folder);

}  // namespace torvane::projects
