/*
 * Picks the interpreter for Python actions by stat-ing the virtual environment paths in order,
 * following links, and quoting the first regular file found.
 */
#include "projects/python_command.hpp"

#include <sys/stat.h>

#include "projects/shell_quote.hpp"
#include "support/dir_listing.hpp"

namespace torvane::projects {

std::string python_interpreter(const std::string& folder) {
  for (const char* relative : kVirtualEnvironmentPythons) {
    struct stat info {};
    if (::stat(support::join_path(folder, relative).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return shell_quote(relative);
    }
  }
  return kSystemPython;
}

}  // namespace torvane::projects
