#include "projects/scan.hpp"

#include <optional>
#include <unordered_map>

#include "projects/detect.hpp"
#include "projects/resolve.hpp"
#include "projects/shared_probe.hpp"
#include "support/spread.hpp"
#include "support/text.hpp"

namespace torvane::projects {

Result<std::vector<models::Project>> scan(std::string_view text, std::chrono::milliseconds git_limit) {
  Result<std::string> root = resolve(text);
  if (!root) return pass_on(std::move(root));
  std::vector<std::string> walked;
  scan_walk(*root, 0, walked);

  // The folders as detection takes them; one it refuses is left out.
  std::vector<std::string> folders;
  for (const std::string& folder : walked) {
    Result<std::string> taken = detection_folder(support::decode_lossy(folder));
    if (taken) folders.push_back(std::move(*taken));
  }

  // One probe per repository, run in the first of its folders; a folder
  // that must be probed alone gets a probe of its own.
  std::vector<std::string> probed_in;
  std::vector<std::size_t> probe_of(folders.size());
  std::unordered_map<std::string, std::size_t> probe_by_key;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::optional<std::string> key = shared_probe_key(folders[i]);
    if (key) {
      const auto [found, added] = probe_by_key.try_emplace(*key, probed_in.size());
      probe_of[i] = found->second;
      if (!added) continue;
    } else {
      probe_of[i] = probed_in.size();
    }
    probed_in.push_back(folders[i]);
  }
  std::vector<models::GitInfo> states(probed_in.size());
  support::for_each_spread(probed_in.size(), kScanProbesAtOnce, [&](std::size_t i) {
    states[i] = git::inspect(probed_in[i], git_limit);
  });

  std::vector<models::Project> projects(folders.size());
  support::for_each_spread(folders.size(), kScanProbesAtOnce, [&](std::size_t i) {
    projects[i] = detect_in(folders[i], states[probe_of[i]]);
  });
  return projects;
}

}  // namespace torvane::projects
