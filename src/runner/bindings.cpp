/*
 * Turns a map from child variable names to host variable names into bindings, reading each host
 * value with getenv. It stops at the first bad child name or unavailable host value. The secrets
 * start as the environment's secret values; each non-empty bound value is added, and order_secrets
 * orders the list.
 */
#include "runner/bindings.hpp"

#include <cstdlib>

#include "runner/secret_values.hpp"
#include "support/text.hpp"

namespace torvane::runner {

namespace {

// ASCII only: any byte of 0x80 or above, such as those of "Ä" in UTF-8, is refused.
bool is_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The host variable's value; none when unset, unreadable as text, or when the
// name could not name a variable at all (an "=" would match another entry).
const char* host_value(const std::string& name) {
  // The two-character view is needed because a plain "=\0" literal would end at its NUL. A NUL in
  // the name would cut c_str() short, so getenv would read a shorter name.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
    return nullptr;
  }
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !support::is_valid_utf8(value)) return nullptr;
  return value;
}

}  // namespace

bool is_valid_child_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_name_character(c)) return false;
  }
  return true;
}

std::expected<ResolvedBindings, Refusal> resolve_bindings(
    const std::map<std::string, std::string>& env) {
  ResolvedBindings resolved;
  std::vector<std::string> collected = environment_secret_values();
  // std::map iterates in ascending byte order of child name, which decides which refusal comes
  // first.
  for (const auto& [child, host] : env) {
    if (!is_valid_child_name(child)) {
      return std::unexpected(Refusal{"configuration", "Invalid environment variable name."});
    }
    const char* value = host_value(host);
    if (value == nullptr) {
      return std::unexpected(
          Refusal{"missing_environment",
                  "Environment variable " + support::decode_lossy(host) + " is unavailable."});
    }
    // An empty value is bound but never added as a secret.
    if (*value != '\0') add_secret_value(collected, value);
    resolved.bindings.push_back({child, value});
  }
  resolved.secrets = order_secrets(std::move(collected));
  return resolved;
}

}  // namespace torvane::runner
