/*
 * Checks a saved action's policy fields and derives the action's effective risk, concurrency key
 * and confirmation need, plus whether a new run clashes with one live run. risk and concurrency
 * apply rules in a fixed priority. A production environment, matched to "production" ignoring
 * ASCII case, overrides the stored values. is_protected builds on risk, and conflicts builds on
 * concurrency, so a change to either rule set changes both.
 */
#include "execution/policy.hpp"

#include <algorithm>
#include <array>

#include "support/text.hpp"

namespace torvane::execution {
namespace {

// Stored values are matched exactly, so validate_policy rejects "Safe" and "Global".
constexpr std::array<std::string_view, 4> kRisks = {"safe", "caution", "destructive",
                                                    "production_critical"};
constexpr std::array<std::string_view, 5> kConcurrencies = {"action", "global", "project",
                                                            "parallel", "deployment"};

// An empty stored value means "not set" and passes whatever the members are.
template <std::size_t N>
bool empty_or_one_of(std::string_view value, const std::array<std::string_view, N>& members) {
  return value.empty() || std::ranges::find(members, value) != members.end();
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII identifiers pass: a letter or underscore, then letters, digits or underscores.
// "1ABC", "MY-VAR", "" and any non-ASCII byte all fail.
bool is_variable_name(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  return std::ranges::all_of(name.substr(1),
                             [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// A whole-string match, so "production-eu" is not production.
bool is_production(std::string_view environment) {
  return equals_ignoring_ascii_case(environment, "production");
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right) {
  // Bytes outside A-Z, including each byte of a multi-byte UTF-8 character, compare unchanged, so
  // É and é differ.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return left.size() == right.size() &&
         std::ranges::equal(left, right, [&](char a, char b) { return fold(a) == fold(b); });
}

// The rules run in a fixed order and the first failure returns: risk, concurrency, name and
// command, timeout, then variable names.
Result<void> validate_policy(const models::Preset& preset) {
  const auto& policy = preset.policy;
  if (!empty_or_one_of(policy.risk, kRisks)) return fail("Unknown risk level");
  if (!empty_or_one_of(policy.concurrency, kConcurrencies)) return fail("Unknown concurrency policy");
  if (support::trim(preset.command).empty() ||
      preset.command.find('\0') != std::string::npos || support::trim(preset.name).empty()) {
    return fail("Action needs a valid name and shell command");
  }
  // The limit is inclusive: 604800 passes and 604801 fails.
  if (policy.timeout_seconds > kMaxTimeoutSeconds) return fail("Timeout must not exceed seven days");
  // Only the host names are checked here; the child names are checked at launch.
  bool names_valid = std::ranges::all_of(policy.required_env, is_variable_name) &&
                     std::ranges::all_of(preset.env, [](const auto& binding) {
                       return is_variable_name(binding.second);
                     });
  if (!names_valid) return fail("Environment bindings must contain variable names only");
  return {};
}

// Priority order: a production environment or a stored production_critical; then the dangerous
// flag; then a stored safe or destructive. Anything else, including an empty value or "caution",
// becomes caution. Example: stored "safe" with dangerous set gives destructive.
std::string risk(const models::Preset& preset) {
  const auto& stored = preset.policy.risk;
  if (is_production(preset.environment) || stored == "production_critical") {
    return "production_critical";
  }
  if (preset.dangerous) return "destructive";
  if (stored == "safe") return "safe";
  if (stored == "destructive") return "destructive";
  return "caution";
}

// A stored "global" wins even in production. Otherwise a production environment or a stored
// production_critical forces "deployment" over any other stored key, such as "parallel". Only when
// nothing is stored does the concurrent flag choose between "parallel" and "action".
std::string concurrency(const models::Preset& preset) {
  const auto& stored = preset.policy.concurrency;
  if (stored == "global") return "global";
  if (is_production(preset.environment) || preset.policy.risk == "production_critical") {
    return "deployment";
  }
  if (!stored.empty()) return stored;
  return preset.concurrent ? "parallel" : "action";
}

// The confirmation mode is compared exactly, so "always" in lower case does not protect.
bool is_protected(const models::Preset& preset) {
  auto effective = risk(preset);
  if (effective == "production_critical" || effective == "destructive") return true;
  return preset.confirmation || preset.confirmation_mode == "Always";
}

// Rules in order: either key is global; same project and either key is project; same project and
// same action and either key is action; then deployment overlap.
bool conflicts(std::string_view project_id, const models::Preset& preset, const models::Run& live,
               std::string_view live_key) {
  const std::string key = concurrency(preset);
  if (key == "global" || live_key == "global") return true;
  const bool same_project = live.project_id == project_id;
  if (same_project && (key == "project" || live_key == "project")) return true;
  if (same_project && live.preset_id == preset.id && (key == "action" || live_key == "action")) {
    return true;
  }
  // The new run counts as a deployment if its key is deployment, or if the live key is deployment
  // and the new action's category is Deploy. Two deployments conflict only when their environments
  // match ignoring ASCII case.
  const bool new_is_deployment =
      key == "deployment" || (live_key == "deployment" && preset.category == "Deploy");
  const bool live_is_deployment = live.category == "Deploy" || live_key == "deployment";
  return new_is_deployment && live_is_deployment &&
         equals_ignoring_ascii_case(preset.environment, live.environment);
}

}  // namespace torvane::execution
