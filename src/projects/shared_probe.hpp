// Which folders of a scan one git probe answers for. git finds a folder's
// repository by walking up from it to the first ".git" it accepts, and what
// the probe reads there (status of the whole working tree, HEAD, upstream,
// origin) does not depend on where below that the walk began. So the
// folders of one monorepo, whose walks all reach the same ".git" by the same
// rules, share one probe instead of running git's status of the whole tree
// once each.
#pragma once

#include <optional>
#include <string>

namespace torvane::projects {

// The key shared by every folder whose git state is the same as this one's:
// the nearest folder at or above `folder` (a canonical path) that holds a
// ".git" entry, or "" when git's walk from it can find no repository (none
// up to the root, or a file-system boundary first, which git does not cross).
// nullopt when the folder must be probed on its own, because its walk may
// end elsewhere than the key says: the environment steers git's discovery
// (GIT_DIR, GIT_WORK_TREE, GIT_CEILING_DIRECTORIES and the like), or a
// folder on the way holds a HEAD entry (git takes such a folder for a git
// directory of its own).
std::optional<std::string> shared_probe_key(const std::string& folder);

}  // namespace torvane::projects
