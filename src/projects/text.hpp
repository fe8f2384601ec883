// The text rules of detection and suggestions that the shared text helpers
// (support/text.hpp) do not give: ASCII-only case rules, capitalising a word
// and splitting at White_Space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::projects {

std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

// The first character replaced by its full Unicode upper-case form, the rest
// unchanged ("ß…" becomes "SS…").
std::string upper_first(std::string_view text);

// The non-empty runs between Unicode White_Space characters.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace torvane::projects
