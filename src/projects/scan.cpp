#include "projects/scan.hpp"

#include "projects/detect.hpp"
#include "projects/resolve.hpp"
#include "support/text.hpp"

namespace torvane::projects {

Result<std::vector<models::Project>> scan(std::string_view text, std::chrono::milliseconds git_limit) {
  Result<std::string> root = resolve(text);
  if (!root) return pass_on(std::move(root));
  std::vector<std::string> folders;
  scan_walk(*root, 0, folders);
  std::vector<models::Project> projects;
  for (const std::string& folder : folders) {
    Result<models::Project> project = detect(support::decode_lossy(folder), git_limit);
    if (project) projects.push_back(std::move(*project));
  }
  return projects;
}

}  // namespace torvane::projects
