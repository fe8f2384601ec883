// Linux has no application-support folder; the XDG data home stands in for
// it ($XDG_DATA_HOME, else ~/.local/share). XDG says a relative
// XDG_DATA_HOME is invalid and must be ignored.
#include <cstdlib>
#include <string_view>

#include "app/data_folder.hpp"

namespace torvane::app {

Result<std::filesystem::path> application_data_folder() {
  std::filesystem::path base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return fail("unknown path");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(kIdentifier);
}

}  // namespace torvane::app
