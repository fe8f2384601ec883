// Finding the companion tool on disk: its executable, the shell helper
// script that belongs to it, and a bash or zsh to source the helper in.
//
// Relative paths from the environment (HARBORWICK_BIN, HOME, SHELL, PATH
// entries) are skipped: they would name whatever lies in the application's
// current directory. The helper is sourced into every action's shell, so only
// a helper that the user or root owns, in a folder the user or root owns,
// neither writable by group or others, is accepted.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace torvane::harborwick {

// The environment variables the search reads; absent when unset.
struct SearchEnvironment {
  std::optional<std::string> harborwick_bin;
  std::optional<std::string> home;
  std::optional<std::string> path;
  std::optional<std::string> shell;

  // The application's own environment.
  static SearchEnvironment current();
};

// The tool's executable: `probed` (the answering process's executable) when
// it is an executable file, else the first executable file of
// HARBORWICK_BIN, the application bundle, the bundle under HOME and
// "harborwick" in each PATH folder (support::find_program).
std::optional<std::string> locate_executable(const std::optional<std::string>& probed,
                                             const SearchEnvironment& environment);

// The helper script beside an installed executable (bundle Resources,
// share/ or lib/ under its prefix, or shell/ in one of six folders above it)
// that `user` may trust.
std::optional<std::string> find_shell_script(const std::string& executable, uid_t user);
// For the effective user.
std::optional<std::string> find_shell_script(const std::string& executable);

// SHELL, /bin/zsh, /bin/bash, /usr/bin/bash: the first supported one.
std::optional<std::string> compatible_shell(const SearchEnvironment& environment);
std::optional<std::string> compatible_shell();

// A regular file named exactly "bash" or "zsh".
bool is_supported_shell(const std::string& path);

}  // namespace torvane::harborwick
