// Finding the executables an action needs, the way the shell that runs the
// command will find them.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace torvane::execution {

// A regular file (links followed) with at least one execute bit set.
bool is_executable_file(const std::filesystem::path& path);

// Whether `name` names an executable. A name holding "/" or "\" is a path:
// absolute as written, relative resolved inside the working directory
// (local_path). Any other name is searched along `search_path` (":"
// separated); a relative entry, the empty one included, is taken relative to
// the working directory, where the command's shell resolves it. Without a
// working directory, relative names and entries find nothing.
bool find_tool(std::string_view name, const std::optional<std::filesystem::path>& working_directory,
               std::string_view search_path);

}  // namespace torvane::execution
