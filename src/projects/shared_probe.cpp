#include "projects/shared_probe.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "support/dir_listing.hpp"

namespace torvane::projects {
namespace {

// Variables that change where or whether git finds a repository from a
// folder, or that it reads relative to the folder it starts in.
constexpr std::string_view kDiscoveryVariables[] = {
    "GIT_DIR",         "GIT_WORK_TREE",        "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM",
    "GIT_COMMON_DIR",  "GIT_OBJECT_DIRECTORY", "GIT_INDEX_FILE",
};

bool discovery_steered() {
  for (std::string_view name : kDiscoveryVariables) {
    if (std::getenv(std::string(name).c_str()) != nullptr) return true;
  }
  return false;
}

std::string parent_of(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

}  // namespace

std::optional<std::string> shared_probe_key(const std::string& folder) {
  if (discovery_steered() || !folder.starts_with('/')) return std::nullopt;
  struct stat start {};
  if (stat(folder.c_str(), &start) != 0) return std::nullopt;
  std::string level = folder;
  while (true) {
    struct stat info {};
    if (stat(level.c_str(), &info) != 0) return std::nullopt;
    if (info.st_dev != start.st_dev) return std::string();
    // git follows a link named .git, and skips one that leads nowhere.
    if (stat(support::join_path(level, ".git").c_str(), &info) == 0) return level;
    if (lstat(support::join_path(level, "HEAD").c_str(), &info) == 0) return std::nullopt;
    if (level == "/") return std::string();
    level = parent_of(level);
  }
}

}  // namespace torvane::projects
