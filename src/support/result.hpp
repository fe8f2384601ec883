// Result<T>: a value, or the message meant for the user, passed on unchanged.
#pragma once

#include <expected>
#include <string>

namespace torvane {

template <typename T>
using Result = std::expected<T, std::string>;

// Result<void> callers write `return fail("...")` for the error branch.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace torvane
