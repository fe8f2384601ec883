// Which run statuses are active, and the identifiers and clock every record uses.
// Run::transition (declared with Run) enforces the table of allowed moves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torvane::models {

// True exactly for "queued", "preflighting", "awaiting_confirmation",
// "starting" and "running".
bool is_active(std::string_view status);

// A new random version-4 UUID, lower-case and hyphenated.
std::string id();

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now();

// Tests replace the clock; an empty function restores the real one.
void set_clock_for_testing(std::function<std::uint64_t()> clock);

}  // namespace torvane::models
