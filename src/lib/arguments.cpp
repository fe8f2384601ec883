/*
 * Formats the error texts Arguments gives for an invalid or a missing argument key, each naming
 * the key and command_.
 */
#include "lib/arguments.hpp"

#include <fmt/format.h>

namespace torvane::desktop {

std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string Arguments::missing_reason(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

}  // namespace torvane::desktop
