/*
 * Turns a folder path into a candidate project. detect resolves and checks the path through
 * detection_folder, probes git with a time limit, and passes both results to detect_in. detect_in
 * fills fixed defaults and then adds actions in a set order: package.json scripts, marker-file
 * actions, and Pull and Fetch. The env files are added last.
 */
#include "projects/detect.hpp"

#include <sys/stat.h>

#include "git/git.hpp"
#include "models/run_state.hpp"
#include "projects/env_files.hpp"
#include "projects/markers.hpp"
#include "projects/package_json.hpp"
#include "projects/preset.hpp"
#include "projects/resolve.hpp"
#include "support/text.hpp"

namespace torvane::projects {
bool is_directory(const std::string& path) {
  struct stat info {};
  // stat follows symlinks, so a link to a folder counts as a folder and a link to a file does not.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// The last component of a canonical path; "" for the root folder.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // With no slash the whole text is returned. For "/" the part after the slash is empty.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::string> detection_folder(std::string_view text) {
  Result<std::string> folder = resolve(text);
  if (!folder) return folder;
  if (!is_directory(*folder)) return fail(kNotADirectory);
  return folder;
}

models::Project detect_in(const std::string& folder, models::GitInfo git) {
  models::Project project;
  project.id = models::id();
  // read_package_json, called below, can replace this name, even with an empty string.
  project.name = support::decode_lossy(last_component(folder));
  project.path = support::decode_lossy(folder);
  project.git = std::move(git);
  project.group = "My projects";
  project.color = "lime";

  read_package_json(folder, project);
  add_marker_actions(folder, project);
  // Pull and Fetch appear only once the repository has a commit. A fresh git init, or a probe that
  // failed or timed out, leaves commit empty.
  if (!project.git.commit.empty()) {
    project.commands.push_back(preset("Pull", "git pull --ff-only", "Maintenance"));
    project.commands.push_back(preset("Fetch", "git fetch --all --prune", "Maintenance"));
  }
  project.env_files = env_files(folder);
  return project;
}

Result<models::Project> detect(std::string_view text, std::chrono::milliseconds git_limit) {
  Result<std::string> folder = detection_folder(text);
  if (!folder) return pass_on(std::move(folder));
  return detect_in(*folder, git::inspect(*folder, git_limit));
}

}  // namespace torvane::projects
