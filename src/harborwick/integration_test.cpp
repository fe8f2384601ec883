/*
 * Exercises command_integration and status end to end with a fake installation (an executable and
 * helper under a temporary prefix) and a fake companion whose probe reply turns capture on or off.
 * Tests that launch a wrapped script check its output, its exit status and a marker file that
 * should name the executable after the run. Tests needing a real bash or zsh skip themselves when
 * compatible_shell finds none.
 */
#include "harborwick/integration.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "harborwick/fake_companion_test_support.hpp"
#include "harborwick/platform.hpp"
#include "support/capture.hpp"

namespace torvane::harborwick {
namespace {

using testing::FakeCompanion;
using testing::FakeInstallation;
using testing::read_file;

// HARBORWICK_BIN, HOME and SHELL stay unset, so results depend only on the probe, the optional
// PATH and the fixed shell places.
SearchEnvironment with_shell(std::optional<std::string> path = std::nullopt) {
  return {std::nullopt, std::nullopt, std::move(path), std::nullopt};
}

// Launches an integration the way a run is launched under it.
support::Captured launch(const CommandIntegration& integration) {
  support::CaptureOptions options;
  options.extra_environment = {{"HARBORWICK_BIN", integration.binary}};
  // This mirrors the launch described for CommandIntegration: the shell with -c and the script,
  // with HARBORWICK_BIN set in the child.
  auto run = support::capture(integration.shell, {"-c", integration.command}, options);
  EXPECT_TRUE(run);
  // A failed capture is recorded by EXPECT_TRUE; returning an empty Captured lets the test go on
  // and fail on its own assertions instead of crashing.
  return run.value_or(support::Captured{});
}

TEST(CommandIntegration, WrapsTheCommandWhenCaptureIsOn) {
  if (!compatible_shell(with_shell())) GTEST_SKIP() << "no bash or zsh on this machine";
  FakeInstallation installed;
  FakeCompanion companion("{\"id\":\"c-1\"}");
  // $1 and exit 7 show that positional parameters are empty under -c and that the command's own
  // status becomes the run's.
  auto integration =
      command_integration("echo \"ran $1\"; exit 7", companion.probe_as(installed.executable()),
                          with_shell());
  ASSERT_TRUE(integration);
  EXPECT_EQ(integration->binary, installed.executable());
  EXPECT_EQ(integration->shell, *compatible_shell(with_shell()));
  EXPECT_EQ(integration->command, ". '" + installed.helper() +
                                      "'\nhw_berthwatch_on >/dev/null || exit $?\n"
                                      "echo \"ran $1\"; exit 7");

  auto run = launch(*integration);
  EXPECT_EQ(run.output, "ran \n");  // the helper's own output is discarded
  EXPECT_EQ(run.status.code, 7);
  // The marker holds the executable path, which is expected to arrive through HARBORWICK_BIN in
  // the child.
  EXPECT_EQ(read_file(installed.marker()), installed.executable() + "\n");
}

TEST(CommandIntegration, AFailedSwitchOnEndsTheScriptWithItsStatus) {
  if (!compatible_shell(with_shell())) GTEST_SKIP() << "no bash or zsh on this machine";
  // The installation's argument, 3, is expected back as the run's status, and echo never runs, so
  // the output stays empty.
  FakeInstallation refusing(3);
  FakeCompanion companion("{\"id\":\"c-1\"}");
  auto integration =
      command_integration("echo ran", companion.probe_as(refusing.executable()), with_shell());
  ASSERT_TRUE(integration);
  auto run = launch(*integration);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.status.code, 3);
}

TEST(CommandIntegration, QuotesAHelperPathWithAnApostrophe) {
  if (!compatible_shell(with_shell())) GTEST_SKIP() << "no bash or zsh on this machine";
  // The installation prefix contains an apostrophe, so the helper path exercises single_quoted.
  FakeInstallation installed(0, "it's-harborwick");
  ASSERT_NE(installed.helper().find('\''), std::string::npos);
  FakeCompanion companion("{\"id\":\"c-1\"}");
  auto integration =
      command_integration("echo ran", companion.probe_as(installed.executable()), with_shell());
  ASSERT_TRUE(integration);
  // This is the escaped form of the apostrophe inside the single-quoted helper path.
  EXPECT_NE(integration->command.find("it'\"'\"'s-harborwick"), std::string::npos);
  auto run = launch(*integration);
  EXPECT_EQ(run.output, "ran\n");
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(read_file(installed.marker()), installed.executable() + "\n");
}

TEST(CommandIntegration, LeavesTheCommandAloneOtherwise) {
  FakeInstallation installed;
  FakeCompanion off("{\"error\":\"Berthwatch is off\"}");
  // Two ways to get no integration: capture reported off, and no probe at all.
  EXPECT_FALSE(command_integration("echo", off.probe_as(installed.executable()), with_shell()));
  EXPECT_FALSE(command_integration("echo", std::nullopt, with_shell()));
  // Capture on, but this test binary (the answering process) has no helper
  // beside it and nothing else is installed.
  FakeCompanion on("{\"id\":\"c-1\"}");
  // probe() without probe_as reports this test binary as the companion executable.
  EXPECT_FALSE(command_integration("echo", on.probe(), with_shell()));
}

TEST(Status, ReportsEachStage) {
  FakeInstallation installed;
  FakeCompanion on("{\"id\":\"c-1\"}");
  FakeCompanion off("{}");

  // No probe and no PATH, so nothing is located and every flag stays false.
  auto missing = status(std::nullopt, with_shell());
  EXPECT_EQ(missing, (models::HarborwickStatus{
                         false, false, false, std::nullopt,
                         "Harborwick was not found. Install the desktop app or set HARBORWICK_BIN "
                         "before launching Torvane."}));

  // Installed but not running: found through PATH.
  auto not_running = status(std::nullopt, with_shell(installed.prefix() + "/bin"));
  EXPECT_EQ(not_running, (models::HarborwickStatus{
                             true, false, false, installed.executable(),
                             "Harborwick is installed. Open it and enable Berthwatch to capture "
                             "compatible dev/start commands."}));
  // A probe reporting capture off gives exactly the same status as no probe at all.
  EXPECT_EQ(status(off.probe_as(installed.executable()), with_shell()), not_running);

  // Capture on, answered by a process without a helper beside it.
  auto no_helper = status(on.probe(), with_shell());
  EXPECT_TRUE(no_helper.installed);
  EXPECT_TRUE(no_helper.berthwatch_enabled);
  EXPECT_FALSE(no_helper.ready);
  // The answering process is this test binary, so the located path equals own_executable.
  EXPECT_EQ(no_helper.binary_path, own_executable());
  EXPECT_EQ(no_helper.detail, "Berthwatch is enabled, but its bundled shell helper could not be found.");

  // The ready stage is checked only where a bash or zsh exists.
  if (compatible_shell(with_shell())) {
    auto ready = status(on.probe_as(installed.executable()), with_shell());
    EXPECT_EQ(ready, (models::HarborwickStatus{
                         true, true, true, installed.executable(),
                         "Berthwatch is active for compatible npm, pnpm, yarn, and bun dev/start "
                         "commands."}));
  }
}

TEST(Status, WithoutBashOrZsh) {
  // Only meaningful where the fixed shell places are empty too.
  if (compatible_shell(with_shell())) GTEST_SKIP() << "bash or zsh is installed";
  FakeInstallation installed;
  FakeCompanion on("{\"id\":\"c-1\"}");
  auto result = status(on.probe_as(installed.executable()), with_shell());
  EXPECT_EQ(result.detail, "Berthwatch is enabled, but Torvane could not find bash or zsh.");
  EXPECT_FALSE(result.ready);
}

TEST(Status, TheLiveProbeAsRootShowsCaptureOff) {
  // probe_live_berthwatch refuses root, so both entry points report no capture.
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
  EXPECT_FALSE(status().berthwatch_enabled);
  EXPECT_FALSE(status().ready);
  EXPECT_FALSE(command_integration("echo"));
}

}  // namespace
}  // namespace torvane::harborwick
