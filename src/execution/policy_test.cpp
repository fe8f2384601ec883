/*
 * Table-driven tests of the policy functions. Each row starts from valid_action, applies its own
 * settings and compares the results, so a row isolates one rule. Rows with two faults show which
 * check validate_policy makes first. The rule tables follow the priority order of risk and
 * concurrency.
 */
#include "execution/policy.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace torvane::execution {
namespace {

using models::Preset;


// Sets id, name and command; every other field keeps its default, and the "valid" row shows that
// this preset passes validate_policy.
Preset valid_action() {
  Preset preset;
  preset.id = "build";
  preset.name = "Build";
  preset.command = "npm run build";
  return preset;
}

TEST(ValidatePolicy, FirstFailingRuleGivesItsMessage) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    // Applied to a fresh copy of valid_action for each row.
    std::function<void(Preset&)> change;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"valid", [](Preset&) {}, ""},
      {"every stored risk", [](Preset& p) { p.policy.risk = "production_critical"; }, ""},
      {"risk in other case", [](Preset& p) { p.policy.risk = "Safe"; }, "Unknown risk level"},
      {"concurrency in other case", [](Preset& p) { p.policy.concurrency = "Global"; },
       "Unknown concurrency policy"},
      {"both wrong: risk first",
       [](Preset& p) {
         // Both fields are bad; risk is checked first, so its message is the one returned.
         p.policy.risk = "Safe";
         p.policy.concurrency = "Global";
       },
       "Unknown risk level"},
      {"blank name", [](Preset& p) { p.name = "   "; }, "Action needs a valid name and shell command"},
      {"blank command (Unicode space)", [](Preset& p) { p.command = "\u2003\t\u00a0"; },
       "Action needs a valid name and shell command"},
      {"NUL in the command", [](Preset& p) { p.command = "echo a\0b"s; },
       "Action needs a valid name and shell command"},
      {"seven days", [](Preset& p) { p.policy.timeout_seconds = 604800; }, ""},
      {"over seven days", [](Preset& p) { p.policy.timeout_seconds = 604801; },
       "Timeout must not exceed seven days"},
      {"good variable names", [](Preset& p) { p.policy.required_env = {"API_KEY", "_X1"}; }, ""},
      {"leading digit", [](Preset& p) { p.policy.required_env = {"1ABC"}; },
       "Environment bindings must contain variable names only"},
      {"hyphen", [](Preset& p) { p.policy.required_env = {"MY-VAR"}; },
       "Environment bindings must contain variable names only"},
      {"empty name", [](Preset& p) { p.policy.required_env = {""}; },
       "Environment bindings must contain variable names only"},
      {"non-ASCII letter", [](Preset& p) { p.policy.required_env = {"CL\u00c9"}; },
       "Environment bindings must contain variable names only"},
      {"bad host name", [](Preset& p) { p.env = {{"CHILD", "HOST-VAR"}}; },
       "Environment bindings must contain variable names only"},
      {"child name is not checked here", [](Preset& p) { p.env = {{"CHILD-VAR", "HOST"}}; }, ""},
      {"timeout before names",
       [](Preset& p) {
         // Both the timeout and a name are bad; the timeout message shows that the timeout is
         // checked before the names.
         p.policy.timeout_seconds = 604801;
         p.policy.required_env = {"1"};
       },
       "Timeout must not exceed seven days"},
  };
  for (const auto& c : cases) {
    Preset preset = valid_action();
    c.change(preset);
    auto result = validate_policy(preset);
    if (c.error.empty()) {
      // The streamed message is built only when the expectation fails, so error() is read only
      // from a failed result.
      EXPECT_TRUE(result) << c.label << ": " << result.error();
    } else {
      // A passing result becomes "" here, so an unexpected pass shows up as a mismatch with the
      // wanted message.
      EXPECT_EQ(result ? "" : result.error(), c.error) << c.label;
    }
  }
}

// One row drives both risk and concurrency: the environment, the stored policy values, the two
// flags and the two expected effective values.
struct RuleCase {
  const char* environment;
  const char* policy_risk;
  const char* policy_concurrency;
  bool dangerous;
  bool concurrent;
  const char* risk;
  const char* concurrency;
};

TEST(RiskAndConcurrency, FirstMatchingRuleWins) {
  // "PRODUCTION" shows the case-insensitive match, and "production-eu" shows that a longer name is
  // not production. A stored "global" survives production, while "parallel" with the concurrent
  // flag does not. A Local action with stored production_critical still gets "deployment" over its
  // stored "project".
  const RuleCase cases[] = {
      {"PRODUCTION", "safe", "", false, false, "production_critical", "deployment"},
      {"Production", "", "global", false, false, "production_critical", "global"},
      {"Production", "", "parallel", false, true, "production_critical", "deployment"},
      {"Local", "production_critical", "project", false, false, "production_critical", "deployment"},
      {"Local", "safe", "", true, false, "destructive", "action"},
      {"Local", "", "", false, false, "caution", "action"},
      {"Local", "", "", false, true, "caution", "parallel"},
      {"Local", "caution", "project", false, true, "caution", "project"},
      {"Local", "safe", "", false, false, "safe", "action"},
      {"Local", "destructive", "deployment", false, false, "destructive", "deployment"},
      {"production-eu", "", "", false, false, "caution", "action"},
  };
  for (const auto& c : cases) {
    Preset preset = valid_action();
    preset.environment = c.environment;
    preset.policy.risk = c.policy_risk;
    preset.policy.concurrency = c.policy_concurrency;
    preset.dangerous = c.dangerous;
    preset.concurrent = c.concurrent;
    EXPECT_EQ(risk(preset), c.risk) << c.environment << "/" << c.policy_risk;
    EXPECT_EQ(concurrency(preset), c.concurrency) << c.environment << "/" << c.policy_concurrency;
  }
}

// The caution rows vary only the confirmation settings: only the flag or the exact mode "Always"
// protects. The last rows show that destructive and production_critical risk protect whatever the
// mode, including a stored safe made destructive by the dangerous flag.
TEST(IsProtected, RiskThenConfirmationThenExactMode) {
  struct Case {
    const char* policy_risk;
    bool dangerous;
    bool confirmation;
    const char* mode;
    bool expected;
  };
  const Case cases[] = {
      {"caution", false, false, "Always", true},
      {"caution", false, false, "always", false},
      {"caution", false, false, "Only in Production", false},
      {"caution", false, false, "Never", false},
      {"caution", false, false, "", false},
      {"caution", false, true, "Never", true},
      {"safe", true, false, "Never", true},
      {"destructive", false, false, "Never", true},
      {"production_critical", false, false, "", true},
  };
  for (const auto& c : cases) {
    Preset preset = valid_action();
    preset.policy.risk = c.policy_risk;
    preset.dangerous = c.dangerous;
    preset.confirmation = c.confirmation;
    preset.confirmation_mode = c.mode;
    EXPECT_EQ(is_protected(preset), c.expected) << c.policy_risk << "/" << c.mode;
  }
}

// The new run always belongs to project "p1", passed at the call, and its preset id is "build"
// from valid_action. A row with live project "p1" and live preset "build" is therefore the same
// action.
TEST(Conflicts, RulesByKeyProjectActionAndDeployment) {
  struct Case {
    const char* label;
    const char* new_concurrency;  // the new action's stored policy concurrency
    const char* new_category;
    const char* new_environment;
    const char* live_project;
    const char* live_preset;
    const char* live_category;
    const char* live_environment;
    const char* live_key;
    bool expected;
  };
  // "Deploy keyed action vs live deployment key" conflicts across projects: the live key is
  // deployment and the new category is Deploy, and Staging matches staging ignoring case. The same
  // row with category Build does not conflict. A live run keyed parallel with category Build is
  // never a deployment.
  const Case cases[] = {
      {"same action, both action", "action", "Build", "Local", "p1", "build", "Build", "Local", "action", true},
      {"same action, both parallel", "parallel", "Build", "Local", "p1", "build", "Build", "Local", "parallel", false},
      {"same action, live keyed action", "parallel", "Build", "Local", "p1", "build", "Build", "Local", "action", true},
      {"other action, both action", "action", "Build", "Local", "p1", "test", "Build", "Local", "action", false},
      {"global new", "global", "Build", "Local", "p2", "x", "Build", "Local", "parallel", true},
      {"global live", "parallel", "Build", "Local", "p2", "x", "Build", "Local", "global", true},
      {"project new, same project", "project", "Build", "Local", "p1", "x", "Build", "Local", "parallel", true},
      {"project live, same project", "parallel", "Build", "Local", "p1", "x", "Build", "Local", "project", true},
      {"project new, other project parallel", "project", "Build", "Local", "p2", "x", "Build", "Local", "parallel", false},
      {"project new, other project action", "project", "Build", "Local", "p2", "build", "Build", "Local", "action", false},
      {"action key across projects", "action", "Build", "Local", "p2", "build", "Build", "Local", "action", false},
      {"deploy to Production vs live Deploy to production", "", "Deploy", "Production", "p2", "x", "Deploy", "production", "parallel", true},
      {"deploy to Staging vs live Deploy to production", "deployment", "Deploy", "Staging", "p2", "x", "Deploy", "production", "parallel", false},
      {"Deploy keyed action vs live deployment key", "action", "Deploy", "Staging", "p2", "x", "Build", "staging", "deployment", true},
      {"Build keyed action vs live deployment key", "action", "Build", "Staging", "p2", "x", "Build", "staging", "deployment", false},
      {"new deployment key vs live non-deploy parallel", "deployment", "Build", "Staging", "p2", "x", "Build", "Staging", "parallel", false},
  };
  for (const auto& c : cases) {
    Preset preset = valid_action();
    // The environment also feeds concurrency, so "Production" with an empty stored key yields
    // "deployment".
    preset.policy.concurrency = c.new_concurrency;
    preset.category = c.new_category;
    preset.environment = c.new_environment;
    // Only the four fields below are set; the live run keeps defaults for the rest.
    models::Run live;
    live.project_id = c.live_project;
    live.preset_id = c.live_preset;
    live.category = c.live_category;
    live.environment = c.live_environment;
    EXPECT_EQ(conflicts("p1", preset, live, c.live_key), c.expected) << c.label;
  }
}

// The trailing space fails on length alone, and É and é differ because only A-Z is folded.
TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ignoring_ascii_case("PrOdUcTiOn", "production"));
  EXPECT_FALSE(equals_ignoring_ascii_case("production ", "production"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\u00c9", "\u00e9"));
}

}  // namespace
}  // namespace torvane::execution
