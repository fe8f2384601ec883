#include "shell/invocation_linux.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "shell/config.hpp"
#include "support/program_path.hpp"

namespace torvane::shell {

std::string own_invocation() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string(kPackageName);
  // The build folder's executable is started (and rebuilt first) by the
  // checkout's entry script.
  if (std::filesystem::exists(self.parent_path() / "CMakeCache.txt", error)) return "./dev run";
  const std::optional<std::string> found = support::find_program(kPackageName);
  if (found && std::filesystem::equivalent(*found, self, error)) return std::string(kPackageName);
  return self.string();
}

}  // namespace torvane::shell
