// Identifiers for detected projects and actions: random version-4 UUIDs in
// lower-case hyphenated form, the same kind the records use everywhere.
#pragma once

#include <string>

namespace torvane::projects {

std::string new_id();

}  // namespace torvane::projects
