// The bodies of the page's open commands: a registered project's folder in a
// terminal or the code editor, its repository page in the browser, and any
// web address with the system opener. Nothing is stored or changed.
#pragma once

#include <string>
#include <string_view>

#include "runner/runner.hpp"
#include "support/result.hpp"

namespace torvane::app {

inline constexpr std::string_view kUnknownOpenTarget = "Unknown open target";
inline constexpr std::string_view kOnlyWebAddresses =
    "Only HTTP(S) URLs without credentials can be opened.";

// Targets "terminal", "editor" and "repository", matched exactly; the target
// is looked at only after the project was found and its folder resolved
// afresh. Terminal and editor wait for the program's answer (at most a short
// while, see opener.hpp); the repository target is open_url of the stored
// remote.
Result<void> open_project(runner::Runner& runner, const std::string& project_id,
                          const std::string& target);

// Opens an absolute http or https URL that has a host and no credentials,
// handing the parser's normalised form to the system opener without waiting.
Result<void> open_url(const std::string& url);

}  // namespace torvane::app
