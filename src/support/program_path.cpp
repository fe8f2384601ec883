/*
 * Resolves a program name to a full path by walking a colon-separated search list. Only absolute
 * entries are tried, and the first joined path that names an executable regular file wins; the
 * one-argument form uses the process PATH, or the system default when PATH is unset.
 */
#include "support/program_path.hpp"

#include <paths.h>
#include <sys/stat.h>

#include <cstdlib>

namespace torvane::support {

bool is_executable_file(const std::string& path) {
  struct stat status{};
  // stat follows symbolic links, so a link to an executable counts; the 0111 mask accepts an
  // execute bit for owner, group or others.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & 0111) != 0;
}

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  for (;;) {
    const auto colon = search_path.find(':');
    const std::string_view entry = search_path.substr(0, colon);
    if (entry.starts_with('/')) {
      std::string candidate(entry);
      if (!candidate.ends_with('/')) candidate.push_back('/');
      candidate.append(name);
      if (is_executable_file(candidate)) return candidate;
    }
    // Checked only after the entry is tried, so the last entry, which has no colon after it, still
    // gets its turn.
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path ? std::string_view(path) : std::string_view(_PATH_DEFPATH));
}

}  // namespace torvane::support
