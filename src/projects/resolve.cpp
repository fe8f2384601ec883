/*
 * Turns typed text into a canonical path. A leading "~" form is expanded from HOME or else
 * USERPROFILE. Embedded NULs are rejected. realpath then resolves the result, and its allocated
 * buffer is released through FreeDeleter.
 */
#include "projects/resolve.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/os_error.hpp"
#include "support/text.hpp"

namespace torvane::projects {
namespace {

// A variable that is unset or not valid UTF-8 counts as missing.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

struct FreeDeleter {
  // realpath with a null buffer allocates with malloc, so free is the matching release.
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

Result<std::string> resolve(std::string_view text) {
  std::string path(text);
  if (text == "~" || text.starts_with("~/")) {
    std::optional<std::string> home = environment_text("HOME");
    if (!home) home = environment_text("USERPROFILE");
    if (!home) return fail("Home directory unavailable");
    // Every leading tilde and slash is stripped: "~//code" leaves "code" and "~/" leaves nothing.
    std::string_view rest = text;
    while (rest.starts_with('~')) rest.remove_prefix(1);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    path = *home;
    if (!rest.empty()) {
      // A slash is added only when home lacks one: "/h/" plus "code" gives "/h/code".
      if (!path.empty() && path.back() != '/') path.push_back('/');
      path.append(rest);
    }
  }
  // A NUL would silently cut the path short at the system call.
  if (path.find('\0') != std::string::npos) {
    return fail("Cannot access directory: " + support::os_error(EINVAL));
  }
  const std::unique_ptr<char, FreeDeleter> canonical(realpath(path.c_str(), nullptr));
  if (!canonical) return fail("Cannot access directory: " + support::last_os_error());
  return std::string(canonical.get());
}

}  // namespace torvane::projects
