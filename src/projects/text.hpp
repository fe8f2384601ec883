// The few text rules detection and suggestions need: UTF-8 checking and lossy
// decoding (one U+FFFD per maximal invalid subpart), ASCII and full Unicode
// case mapping (ICU, root locale), and White_Space trimming and splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvane::projects {

bool is_utf8(std::string_view bytes);

// Valid UTF-8, with every maximal invalid subpart replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

// Full Unicode lower-casing of valid UTF-8 (may change lengths).
std::string unicode_lower(std::string_view text);

// The first character replaced by its full Unicode upper-case form, the rest
// unchanged ("ß…" becomes "SS…").
std::string upper_first(std::string_view text);

// Unicode White_Space removed at both ends.
std::string_view trim(std::string_view text);

// The non-empty runs between Unicode White_Space characters.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace torvane::projects
