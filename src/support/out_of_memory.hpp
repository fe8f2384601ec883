// One rule for running out of memory, kept by the store and the engine
// alike: std::bad_alloc fails only the operation under way, whose values
// were its own and are dropped on the way out, and leaves its lock usable
// (the store answers its own kOutOfMemory text; a run's supervision ends the
// run "interrupted" with kOutOfMemory). Anything else thrown while shared
// state is being changed leaves that state in doubt: the store and the
// Runner's map locks are then poisoned, except that a supervisor's failure
// while it changes its own run's entry ends only that run.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace torvane::support {

inline constexpr std::string_view kOutOfMemory = "Not enough memory to go on with the operation";

// What went wrong, as the text a user is shown: kOutOfMemory for
// std::bad_alloc, the message of any other std::exception.
inline std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "An unexpected error ended the operation";
  }
}

}  // namespace torvane::support
