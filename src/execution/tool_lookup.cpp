/*
 * Decides whether a command name resolves to an executable file, either as a path or by searching
 * a colon-separated list. It uses stat, so symbolic links are followed.
 */
#include "execution/tool_lookup.hpp"

#include <sys/stat.h>

#include "execution/working_directory.hpp"

namespace torvane::execution {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  struct stat info{};
  // 0111 covers the owner, group and other execute bits. Any one of them is enough; whether the
  // caller may execute the file is not checked.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

bool find_tool(std::string_view name, const std::optional<fs::path>& working_directory,
               std::string_view search_path) {
  // Relative paths go through local_path, so a ".." component or a link leading out of the working
  // directory makes the lookup fail.
  if (name.find_first_of("/\\") != std::string_view::npos) {
    if (name.starts_with('/')) return is_executable_file(fs::path(name));
    if (!working_directory) return false;
    auto resolved = local_path(*working_directory, name);
    return resolved && is_executable_file(*resolved);
  }
  // Each pass takes the text up to the next colon. An empty string, or "a::b", yields an empty
  // entry, which is joined under the working directory.
  for (;;) {
    const auto colon = search_path.find(':');
    const std::string_view entry = search_path.substr(0, colon);
    if (entry.starts_with('/')) {
      if (is_executable_file(fs::path(entry) / name)) return true;
    } else if (working_directory && is_executable_file(*working_directory / entry / name)) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    search_path.remove_prefix(colon + 1);
  }
}

}  // namespace torvane::execution
