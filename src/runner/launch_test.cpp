/*
 * Tests the precedence of launch environment settings, the CI rule for test runs, and the mapping
 * of spawn errors to categories.
 */
#include "runner/launch.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

TEST(LaunchEnvironment, LaterSettingsWinInTheirFixedOrder) {
  const std::vector<std::string> base = {"HOME=/home/u", "PATH=/app/bin", "NO_COLOR=0"};
  const std::vector<Binding> bindings = {
      {"NO_COLOR", "never"}, {"PATH", "/bound/bin"}, {"PYTHONUNBUFFERED", "0"}, {"TOKEN", ""}};
  const harborwick::CommandIntegration integration{"/opt/hw/bin/harborwick", "/bin/bash", "x"};
  // An existing name is replaced where it stands and a new one is appended, so PATH and NO_COLOR
  // keep their base positions while HARBORWICK_BIN, PYTHONUNBUFFERED and TOKEN follow in the order
  // they were first set. In the second call, with no integration, a stale HARBORWICK_BIN is left
  // alone and an empty PATH is still set.
  EXPECT_EQ(launch_environment(base, "/login/bin", integration, bindings, "Development"),
            (std::vector<std::string>{"HOME=/home/u", "PATH=/bound/bin", "NO_COLOR=1",
                                      "HARBORWICK_BIN=/opt/hw/bin/harborwick",
                                      "PYTHONUNBUFFERED=1", "TOKEN="}));
  // No integration, no binding of PATH, an empty launch PATH.
  EXPECT_EQ(launch_environment({"HARBORWICK_BIN=/stale"}, "", std::nullopt, {}, "Build"),
            (std::vector<std::string>{"HARBORWICK_BIN=/stale", "PATH=", "NO_COLOR=1",
                                      "PYTHONUNBUFFERED=1"}));
}

// The value of `name` in an environment, or none.
std::optional<std::string> value_of(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    // The '=' check stops a longer name such as CIRCLE from matching CI; an entry must be longer
    // than the name, so "CI=" yields the empty text.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// A test run gets CI=true, so that a runner which watches for changes
// otherwise reports once and ends; its own binding of CI wins, even to the
// empty text; other categories keep what the application has.
TEST(LaunchEnvironment, ATestRunGetsCiUnlessItsBindingsSetIt) {
  struct Case {
    std::string what;
    std::string category;
    std::vector<std::string> base;
    std::vector<Binding> bindings;
    std::optional<std::string> ci;
  };
  // A bound CI wins even when empty, and categories other than exactly "Test", lower case
  // included, get no CI unless the base has one.
  const std::vector<Case> cases = {
      {"test", "Test", {"HOME=/h"}, {}, "true"},
      {"test, the app's own CI replaced", "Test", {"CI=false"}, {}, "true"},
      {"test, bound", "Test", {}, {{"CI", "1"}}, "1"},
      {"test, bound to empty", "Test", {"CI=yes"}, {{"CI", ""}}, ""},
      {"test, other bindings", "Test", {}, {{"CIRCLE", "x"}, {"TOKEN", "t"}}, "true"},
      {"category in lower case", "test", {}, {}, std::nullopt},
      {"build", "Build", {}, {}, std::nullopt},
      {"development", "Development", {}, {}, std::nullopt},
      {"custom", "Custom", {}, {}, std::nullopt},
      {"deploy keeps the app's own", "Deploy", {"CI=1"}, {}, "1"},
      {"no category", "", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto environment = launch_environment(c.base, "/bin", std::nullopt, c.bindings, c.category);
    EXPECT_EQ(value_of(environment, "CI"), c.ci) << c.what;
    // NO_COLOR is forced to 1 in every case.
    EXPECT_EQ(value_of(environment, "NO_COLOR"), "1") << c.what;
  }
}

TEST(LaunchEnvironment, SpawnFailuresAreCategorisedByTheSystemError) {
  EXPECT_EQ(spawn_failure_category(ENOENT), "missing_executable");
  EXPECT_EQ(spawn_failure_category(EACCES), "permission_denied");
  // Errors other than ENOENT and EACCES fall back to "spawn".
  EXPECT_EQ(spawn_failure_category(ENOTDIR), "spawn");
  EXPECT_EQ(spawn_failure_category(E2BIG), "spawn");
}

}  // namespace
}  // namespace torvane::runner
