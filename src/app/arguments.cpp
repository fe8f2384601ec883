/*
 * Builds the error texts the argument readers return: `invalid` wraps a reason with the key and
 * the command, and the two reason builders supply the missing-key and bytes-payload reasons it
 * wraps.
 */
#include "app/arguments.hpp"

#include <fmt/format.h>

namespace torvane::app {

std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string Arguments::missing_reason(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string Arguments::bytes_reason(std::string_view key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command_, key);
}

}  // namespace torvane::app
