// Git probes: hardened git commands whose failures become empty values.
// All block the calling thread until git has exited.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "models/project.hpp"

namespace torvane::git {

// Runs one hardened git command in `cwd`; its trimmed standard output, or ""
// when git failed to start or exited unsuccessfully.
std::string git(const std::string& cwd, std::initializer_list<std::string_view> args);

// The git state of a folder; never fails.
models::GitInfo inspect(const std::string& path);

// The remote as a credential-free http or https URL, or "".
std::string safe_remote(std::string_view remote);

}  // namespace torvane::git
