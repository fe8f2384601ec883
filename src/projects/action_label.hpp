// Display labels for script and target names: well-known names get a fixed
// label, any other name is split into capitalised words.
#pragma once

#include <string>
#include <string_view>

namespace torvane::projects {

// Looked up with ASCII letters lower-cased ("Start" gives "Run Dev");
// otherwise the lower-cased name split at ":", "-" and "_", empty pieces
// dropped, each piece's first character upper-cased, joined by one blank.
std::string action_label(std::string_view name);

}  // namespace torvane::projects
