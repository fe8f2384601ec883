// Quoting a word for the POSIX shell.
#pragma once

#include <string>
#include <string_view>

namespace torvane::projects {

// The text as one single-quoted shell word, whatever it holds: every "'"
// becomes '\'' (close, escaped quote, reopen).
std::string shell_quote(std::string_view text);

}  // namespace torvane::projects
