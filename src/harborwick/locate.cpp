/*
 * Finds the companion's executable, its helper script and a bash or zsh, using paths built from a
 * SearchEnvironment snapshot. locate_executable tries the probed path, then fixed bundle places,
 * then PATH. find_shell_script builds candidate helper paths from the executable's prefix and from
 * the folders above it, and takes the first regular file that passes ownership and permission
 * checks. Those checks cover the file, its resolved target and the folders holding both.
 * compatible_shell tries SHELL and then fixed places.
 */
#include "harborwick/locate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "support/program_path.hpp"

namespace torvane::harborwick {

namespace {

// This path is relative; it is joined both to "/" and to HOME.
constexpr std::string_view kBundleExecutable = "Applications/Harborwick.app/Contents/MacOS/harborwick";

// An unset variable yields none, but a set empty one yields "", which later fails is_absolute.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// join("/", "a") gives "/a" and join("/x", "a") gives "/x/a". join("", "a") gives "a", which is
// relative and so skipped by callers.
std::string join(std::string_view base, std::string_view part) {
  std::string joined(base);
  if (!joined.empty() && !joined.ends_with('/')) joined.push_back('/');
  joined.append(part);
  return joined;
}

// The folder holding `path`; none for "/" and for a bare name's folder "".
std::optional<std::string> parent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // Examples: "/a/b/" gives "/a", "/x" gives "/", "x" gives "", and "/" gives none.
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  return std::string(folder);
}

bool is_regular_file(const std::string& path) {
  struct stat status{};
  // stat follows symlinks, so a link to a regular file counts; folders and devices do not.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Owned by `user` or root, and not writable by group or others.
bool trusted_entry(const std::string& path, uid_t user, bool directory) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return false;
  if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) return false;
  // The 022 mask is the group-write and other-write bits; any of them set fails the check.
  return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & 022) == 0;
}

// The helper, the file it resolves to, and the folders holding either.
bool trusted_helper(const std::string& path, uid_t user) {
  // realpath resolves every link and fails when the file is absent. The unique_ptr frees the
  // buffer that realpath allocates.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  const std::string target = resolved.get();
  // Both the folder holding the link and the folder holding its target must pass. A bare name's
  // folder "" is rejected.
  for (const auto& folder : {parent(path), parent(target)}) {
    if (!folder || folder->empty() || !trusted_entry(*folder, user, true)) return false;
  }
  return trusted_entry(target, user, false);
}

}  // namespace

SearchEnvironment SearchEnvironment::current() {
  return {variable("HARBORWICK_BIN"), variable("HOME"), variable("PATH"), variable("SHELL")};
}

std::optional<std::string> locate_executable(const std::optional<std::string>& probed,
                                             const SearchEnvironment& environment) {
  // The probed path is accepted as it is once it is an executable file; only the later candidates
  // are checked for being absolute.
  if (probed && support::is_executable_file(*probed)) return probed;
  std::vector<std::string> candidates;
  if (environment.harborwick_bin) candidates.push_back(*environment.harborwick_bin);
  candidates.push_back(join("/", kBundleExecutable));
  if (environment.home) candidates.push_back(join(*environment.home, kBundleExecutable));
  for (const auto& candidate : candidates) {
    // Relative candidates are skipped; for example, HARBORWICK_BIN=bin/harborwick is never used.
    if (is_absolute(candidate) && support::is_executable_file(candidate)) return candidate;
  }
  // PATH is searched only after every fixed candidate has failed.
  if (environment.path) return support::find_program("harborwick", *environment.path);
  return std::nullopt;
}

std::optional<std::string> find_shell_script(const std::string& executable, uid_t user) {
  std::vector<std::string> candidates;
  auto folder = parent(executable);
  if (folder) {
    // The prefix is the grandparent of the executable. For /opt/hw/bin/harborwick it is /opt/hw,
    // giving /opt/hw/share/harborwick/shell/harborwick.sh among the candidates; for a bundle's
    // Contents/MacOS executable it is Contents.
    if (auto prefix = parent(*folder)) {
      for (std::string_view layout : {"Resources/shell/harborwick.sh",
                                      "share/harborwick/shell/harborwick.sh",
                                      "lib/harborwick/shell/harborwick.sh"}) {
        candidates.push_back(join(*prefix, layout));
      }
    }
  }
  // The search starts at the executable's own folder and climbs at most six levels, stopping early
  // at "/". An executable in a/b/c/d/e finds a/b/shell on the fourth step.
  for (int count = 0; folder && count < 6; ++count, folder = parent(*folder)) {
    candidates.push_back(join(*folder, "shell/harborwick.sh"));
  }
  for (const auto& candidate : candidates) {
    // The regular-file test runs before the costlier realpath and folder checks; the first
    // candidate that passes wins.
    if (is_absolute(candidate) && is_regular_file(candidate) && trusted_helper(candidate, user)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_shell_script(const std::string& executable) {
  return find_shell_script(executable, ::geteuid());
}

bool is_supported_shell(const std::string& path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  // Only the exact names are accepted, so bash-5.2 is rejected. The execute bit is not checked,
  // only that the path is a regular file.
  return (name == "zsh" || name == "bash") && is_regular_file(path);
}

std::optional<std::string> compatible_shell(const SearchEnvironment& environment) {
  // SHELL is used only when it is absolute and named bash or zsh.
  if (environment.shell && is_absolute(*environment.shell) &&
      is_supported_shell(*environment.shell)) {
    return environment.shell;
  }
  // The order prefers zsh at /bin over either bash.
  for (const char* candidate : {"/bin/zsh", "/bin/bash", "/usr/bin/bash"}) {
    if (is_supported_shell(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

std::optional<std::string> compatible_shell() {
  return compatible_shell(SearchEnvironment::current());
}

}  // namespace torvane::harborwick
