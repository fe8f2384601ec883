// The identifiers and clock every record uses. Run::transition (declared
// with Run) enforces the table of allowed moves; which statuses are active
// is told by status.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "models/status.hpp"

namespace torvane::models {

// A new random version-4 UUID, lower-case and hyphenated.
std::string id();

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now();

// Tests replace the clock; an empty function restores the real one.
void set_clock_for_testing(std::function<std::uint64_t()> clock);

}  // namespace torvane::models
