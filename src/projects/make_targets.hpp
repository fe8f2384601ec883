// Action suggestions from the targets of a project's Makefile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/project.hpp"

namespace torvane::projects {

// One unpinned "make 'target'" action per target line of a Makefile text, in
// line order. A target is the trimmed text before a line's first ":", unless
// the colons there are followed by "=" (":=", "::=": an assignment); names
// that are empty, begin with "." or "#", or hold a blank, a tab, "%", "=" or
// "$" (a variable reference, which make would not expand) are not targets.
std::vector<models::Preset> make_targets(std::string_view makefile);

// Appends the targets of `folder`/Makefile, or of its makefile when there is
// no Makefile entry; nothing when the file cannot be read as UTF-8 text.
void append_make_targets(const std::string& folder, std::vector<models::Preset>& list);

}  // namespace torvane::projects
