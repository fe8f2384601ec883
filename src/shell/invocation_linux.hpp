// How a person starts this very program again, for the messages that tell
// them how: `./dev run` for a build in a CMake build folder, else the
// program's name when PATH finds this executable under it, else its path.
#pragma once

#include <string>

namespace torvane::shell {

std::string own_invocation();

}  // namespace torvane::shell
