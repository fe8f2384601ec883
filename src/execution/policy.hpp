// Action policy rules: pure functions of an action (and, for conflicts, one
// live run) that decide how the engine treats it. No locks, no store, no clock.
//
// Vocabularies: effective risk "safe", "caution", "destructive",
// "production_critical"; concurrency keys "action", "global", "project",
// "parallel", "deployment". An empty stored policy value means "not set".
#pragma once

#include <string>
#include <string_view>

#include "models/project.hpp"
#include "models/run.hpp"
#include "support/result.hpp"

namespace torvane::execution {

inline constexpr std::uint64_t kMaxTimeoutSeconds = 604800;  // seven days

// Nothing, or the message of the first rule the saved action breaks.
Result<void> validate_policy(const models::Preset& preset);

// The effective risk class of a run of the action.
std::string risk(const models::Preset& preset);

// The effective concurrency key of a run of the action; never empty.
std::string concurrency(const models::Preset& preset);

// Whether the confirmation must be the project's name rather than "run".
// (Named so because `protected` is a C++ keyword.)
bool is_protected(const models::Preset& preset);

// Whether a new run of `preset` in project `project_id` may not start beside
// the live run `live`, whose stored concurrency key is `live_key`.
bool conflicts(std::string_view project_id, const models::Preset& preset, const models::Run& live,
               std::string_view live_key);

// ASCII-only case folding (A-Z to a-z); the lengths must be equal.
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

}  // namespace torvane::execution
