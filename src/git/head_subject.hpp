// The subject of the commit HEAD names, as `git log -1 --format=%s` prints
// it, kept from one inspection of a folder to the next: a commit never
// changes, so while HEAD names the same one the subject read before holds,
// unless something git reads besides the commit changed: a replacement of
// the commit (refs/replace) or the configured output encoding.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/config_listing.hpp"

namespace torvane::git {

struct HeadSubject {
  std::string commit;    // the commit log printed it for; "" when none was read
  std::string subject;
  std::string settings;  // the entries it depends on, as subject_settings wrote them

  bool operator==(const HeadSubject&) const = default;
};

// The configuration a subject's text depends on, written as one text to
// compare; none when a subject read before can never be trusted with these
// entries (refs kept where no file tells of a replacement).
std::optional<std::string> subject_settings(const std::vector<ConfigEntry>& entries);

// Whether no commit of the repository can be replaced: no replacement ref
// in `common`, loose or packed, and none taken from elsewhere
// (GIT_REPLACE_REF_BASE). False when that cannot be read.
bool no_replacements(const std::string& common);

}  // namespace torvane::git
