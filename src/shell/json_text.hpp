// JSON text for the few values the desktop layer itself answers (dialog
// paths); command replies arrive from the host already written.
#pragma once

#include <string>
#include <string_view>

namespace torvane::shell {

// `text` as a JSON string literal; `text` must be valid UTF-8.
std::string quote_json(std::string_view text);

}  // namespace torvane::shell
