#include "runner/launch.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

TEST(LaunchEnvironment, LaterSettingsWinInTheirFixedOrder) {
  const std::vector<std::string> base = {"HOME=/home/u", "PATH=/app/bin", "NO_COLOR=0"};
  const std::vector<Binding> bindings = {
      {"NO_COLOR", "never"}, {"PATH", "/bound/bin"}, {"PYTHONUNBUFFERED", "0"}, {"TOKEN", ""}};
  const harborwick::CommandIntegration integration{"/opt/hw/bin/harborwick", "/bin/bash", "x"};
  EXPECT_EQ(launch_environment(base, "/login/bin", integration, bindings),
            (std::vector<std::string>{"HOME=/home/u", "PATH=/bound/bin", "NO_COLOR=1",
                                      "HARBORWICK_BIN=/opt/hw/bin/harborwick",
                                      "PYTHONUNBUFFERED=1", "TOKEN="}));
  // No integration, no binding of PATH, an empty launch PATH.
  EXPECT_EQ(launch_environment({"HARBORWICK_BIN=/stale"}, "", std::nullopt, {}),
            (std::vector<std::string>{"HARBORWICK_BIN=/stale", "PATH=", "NO_COLOR=1",
                                      "PYTHONUNBUFFERED=1"}));
}

TEST(LaunchEnvironment, SpawnFailuresAreCategorisedByTheSystemError) {
  EXPECT_EQ(spawn_failure_category(ENOENT), "missing_executable");
  EXPECT_EQ(spawn_failure_category(EACCES), "permission_denied");
  EXPECT_EQ(spawn_failure_category(ENOTDIR), "spawn");
  EXPECT_EQ(spawn_failure_category(E2BIG), "spawn");
}

}  // namespace
}  // namespace torvane::runner
