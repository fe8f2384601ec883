/*
 * Resolves an action's working directory and policy paths so that they stay inside the project.
 * cwd_within canonicalises the root joined with the action's cwd, then checks containment with
 * is_within. local_path checks a relative path through its nearest existing ancestor. Containment
 * compares whole components of the normalised forms.
 */
#include "execution/working_directory.hpp"

#include <sys/stat.h>

#include "projects/resolve.hpp"
#include "support/dir_listing.hpp"
#include "support/text.hpp"

namespace torvane::execution {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a dangling link counts as missing, and local_path moves on to its parent.
bool exists_following_links(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

fs::path normalised(const fs::path& path) {
  fs::path result = path.lexically_normal();
  // lexically_normal turns "/a/b/." into "/a/b/"; dropping the empty filename gives "/a/b". The
  // root "/" has no relative path and is kept as it is.
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Each component of base must match the leading components of path, and extra trailing components
// in path are allowed. An empty base matches any path.
bool is_within(const fs::path& path, const fs::path& base) {
  const fs::path inner = normalised(path);
  const fs::path outer = normalised(base);
  auto inner_it = inner.begin();
  for (const auto& component : outer) {
    if (inner_it == inner.end() || *inner_it != component) return false;
    ++inner_it;
  }
  return true;
}

std::string path_text(const fs::path& path) { return support::decode_lossy(path.native()); }

Result<fs::path> cwd(const models::Project& project, const models::Preset& preset) {
  auto root = projects::resolve(project.path);
  if (!root) return pass_on(root);
  return cwd_within(*root, preset.cwd);
}

Result<fs::path> cwd_within(const fs::path& root, std::string_view action_cwd) {
  std::error_code error;
  // An absolute action cwd replaces root in the join. canonical fails when the directory does not
  // exist.
  fs::path canonical = fs::canonical(root / action_cwd, error);
  if (error) return fail("Working directory is missing or inaccessible");
  if (!fs::is_directory(canonical, error) || !is_within(canonical, root)) {
    return fail("Working directory must be inside the registered project");
  }
  // Opened to prove it can be listed; the listing itself is not read.
  if (!support::can_list(canonical.native())) return fail("Working directory is not readable");
  return canonical;
}

Result<fs::path> local_path(const fs::path& base, std::string_view relative) {
  const fs::path relative_path(relative);
  bool traverses = relative.empty() || relative_path.has_root_directory() ||
                   relative_path.has_root_name();
  // Any ".." component refuses the path, even "a/../b", which would stay inside.
  for (const auto& component : relative_path) traverses = traverses || component == "..";
  if (traverses) return fail("Use a relative path without parent traversal");

  const fs::path joined = base / relative_path;
  fs::path existing = joined;
  // Walks up until an ancestor exists, so a path to a file not yet created can still be checked.
  // For example, base/out/new is checked through base/out.
  while (!exists_following_links(existing)) {
    fs::path parent = existing.parent_path();
    if (parent.empty() || parent == existing) return fail("Invalid path");
    existing = std::move(parent);
  }
  std::error_code error;
  fs::path canonical = fs::canonical(existing, error);
  if (error) return fail("Path inaccessible");
  if (!is_within(canonical, base)) return fail("Path escapes the working directory");
  // The joined path is returned as built; links inside it are not resolved.
  return joined;
}

}  // namespace torvane::execution
