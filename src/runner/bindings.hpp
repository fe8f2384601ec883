// An action's environment bindings resolved for its launch: each child
// variable gets the value of a variable of the application's environment.
//
// Bindings are walked in ascending byte order of the child name (the order
// `Preset::env` keeps). The launch secrets are the application's secret-named
// values followed by the non-empty bound values, ordered as a secret list.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runner/refusal.hpp"
#include "runner/secrets.hpp"

namespace torvane::runner {

struct Binding {
  std::string name;   // the child variable
  std::string value;  // the host variable's value, possibly empty
  bool operator==(const Binding&) const = default;
};

struct ResolvedBindings {
  std::vector<Binding> bindings;
  Secrets secrets;  // the launch secrets
};

// Non-empty, ASCII letters, digits and "_" only.
bool is_valid_child_name(std::string_view name);

// The bindings and launch secrets, or the first refusal: "configuration",
// "Invalid environment variable name." for a bad child name;
// "missing_environment", "Environment variable NAME is unavailable." for a
// host variable that is unset or not valid UTF-8 (NAME is the host name).
std::expected<ResolvedBindings, Refusal> resolve_bindings(
    const std::map<std::string, std::string>& env);

}  // namespace torvane::runner
