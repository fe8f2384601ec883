// The bodies of the page's open commands: a registered project's folder in a
// terminal or the code editor, its repository page in the browser, and any
// web address with the system opener. Nothing is stored or changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runner/runner.hpp"
#include "support/result.hpp"

namespace torvane::app {

inline constexpr std::string_view kUnknownOpenTarget = "Unknown open target";
inline constexpr std::string_view kOnlyWebAddresses =
    "Only HTTP(S) URLs without credentials can be opened.";
// No opener should be handed more: an argument this long is refused by the
// system (or passed on to a browser that truncates it), and no DNS name is
// longer than 253 characters.
inline constexpr std::size_t kMaxUrlBytes = 8192;
inline constexpr std::size_t kMaxHostLength = 253;
inline constexpr std::string_view kUrlTooLong = "URLs longer than 8 KiB cannot be opened.";
inline constexpr std::string_view kHostTooLong =
    "URLs whose host is longer than 253 characters cannot be opened.";

// Targets "terminal", "editor" and "repository", matched exactly; the target
// is looked at only after the project was found and its folder resolved
// afresh. Terminal and editor wait for the program's answer (at most a short
// while, see opener.hpp); the repository target is open_url of the stored
// remote.
Result<void> open_project(runner::Runner& runner, const std::string& project_id,
                          const std::string& target);

// Opens an absolute http or https URL that has a host and no credentials,
// handing the parser's normalised form to the system opener without waiting.
// An address over kMaxUrlBytes (as sent or once normalised) or with a host
// over kMaxHostLength is refused before anything starts.
Result<void> open_url(const std::string& url);

}  // namespace torvane::app
