// The text rules of detection and suggestions that the shared text helpers
// (support/text.hpp) do not give: ASCII-only case rules and capitalising a
// word.
#pragma once

#include <string>
#include <string_view>

namespace torvane::projects {

std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

// The first character replaced by its full Unicode upper-case form, the rest
// unchanged ("ß…" becomes "SS…").
std::string upper_first(std::string_view text);

}  // namespace torvane::projects
