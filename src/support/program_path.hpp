// Finding an outside program by name. Only absolute PATH entries count: an
// empty or relative entry is read against the directory the child starts in,
// which for a probe is a project's own folder, so it would run whatever that
// folder holds under the program's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvane::support {

// A regular file (after following links) with an execute bit.
bool is_executable_file(const std::string& path);

// `name` joined to the first absolute entry of `search_path` (":"
// separated) where that is an executable file; none when no entry holds one.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

// The same through the application's own PATH; an unset PATH is the
// system's default search path, as for execvp.
std::optional<std::string> find_program(std::string_view name);

}  // namespace torvane::support
