// Result<T>: a value, or the message meant for the user, passed on unchanged.
//
// The two ways to leave with an error: `return fail("...")` makes one from
// any text; `return pass_on(result)` hands on the error of a failed result
// (of any error type; `pass_on(std::move(result))` moves it).
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>

namespace torvane {

template <typename T>
using Result = std::expected<T, std::string>;

template <typename Text>
  requires std::constructible_from<std::string, Text&&>
std::unexpected<std::string> fail(Text&& message) {
  return std::unexpected<std::string>(std::string(std::forward<Text>(message)));
}

template <typename Failed>
auto pass_on(Failed&& failed) {
  return std::unexpected(std::forward<Failed>(failed).error());
}

}  // namespace torvane
