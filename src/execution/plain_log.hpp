// Turns a captured log into the plain text of an exported log file: terminal
// escape sequences and control characters go, line breaks and tabs stay.
#pragma once

#include <string>
#include <string_view>

namespace torvane::execution {

// Never longer than `text` in bytes. Bytes that are not UTF-8 are copied as
// they are: they are no control characters, and the export loses nothing.
std::string plain_log(std::string_view text);

}  // namespace torvane::execution
