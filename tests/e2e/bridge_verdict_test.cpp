// A test action ends with its verdict through the headless bridge, even when
// its runner watches for changes by default, as vitest and jest do: the run
// has no terminal to quit them from, and CI is what makes them report once.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

using namespace torvane::models::literals;

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

// What a watch-by-default runner does: run the suite, print the verdict,
// then, unless a CI variable says otherwise (empty and "false" do not), watch
// for file changes until someone presses q.
constexpr const char* kWatchingRunner = R"sh(#!/bin/sh
echo "CI=${CI-unset}"
if [ "$1" = fail ]; then
  echo " Tests  1 failed | 2 passed (3)"; verdict=1
else
  echo " Tests  3 passed (3)"; verdict=0
fi
case "${CI:-}" in
  ""|false) ;;
  *) exit "$verdict" ;;
esac
echo " Watching for file changes... press q to quit"
exec sleep 3600
)sh";

class BridgeVerdict : public BridgeTest {
 protected:
  // A workspace shaped like a vitest one: its test scripts call the runner.
  fs::path make_workspace() {
    const fs::path folder = root_ / "workspace";
    write_file(folder / "package.json", R"({
  "name": "web",
  "private": true,
  "workspaces": ["packages/*"],
  "scripts": {"test:app": "sh scripts/runner.sh pass", "test:unit": "sh scripts/runner.sh fail"},
  "devDependencies": {"vitest": "^4.1.0"}
})");
    write_file(folder / "scripts" / "runner.sh", kWatchingRunner, 0755);
    write_file(folder / "packages" / "app" / "package.json", R"({"name": "app"})");
    return folder;
  }

  // All the run's output so far: a push carries only what is new.
  static std::string whole_output(BridgeSession& bridge, const std::string& id) {
    Reply loaded = bridge.call("load_execution", "{\"runId\":\"" + id + "\"}");
    EXPECT_TRUE(loaded.ok) << loaded.error;
    return loaded.ok ? as_run(loaded.value).output : std::string();
  }
};

TEST_F(BridgeVerdict, ATestActionOfAWatchingRunnerEndsWithItsVerdict) {
  // The bridge's own CI (this suite may itself run under CI) is empty, so
  // that only what the run is given counts.
  BridgeSession bridge(data(), std::nullopt,
                       environment(true, {{"CI", ""}, {"HOST_CI_ONE", "1"}, {"HOST_CI_OFF", "false"}}));
  const fs::path folder = make_workspace();
  Reply detected = bridge.call("detect_project", "{\"path\":\"" + folder.string() + "\"}");
  ASSERT_TRUE(detected.ok) << detected.error;
  const models::Project project = as_project(detected.value);

  struct Case {
    const char* what;
    const char* action;
    std::string category;                       // as saved; the detected one when empty
    std::map<std::string, std::string> env;     // the action's bindings
    std::optional<models::Status> verdict;      // none: the run watches
    const char* ci;  // what the runner saw (flags are no secrets, so shown as they are)
  };
  const std::vector<Case> cases = {
      {"passing suite", "Test App", "", {}, "success"_status, "CI=true"},
      {"failing suite", "Test Unit", "", {}, "failed"_status, "CI=true"},
      {"bound CI", "Test App", "", {{"CI", "HOST_CI_ONE"}}, "success"_status, "CI=1"},
      {"bound CI that turns it off", "Test App", "", {{"CI", "HOST_CI_OFF"}}, std::nullopt,
       "CI=false"},
      {"another category", "Test App", "Custom", {}, std::nullopt, "CI="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    models::Project saved = project;
    models::Preset* action = nullptr;
    for (models::Preset& preset : saved.commands) {
      if (preset.name == c.action) action = &preset;
    }
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->category, "Test");  // as detected from the script's name
    if (!c.category.empty()) action->category = c.category;
    action->env = c.env;
    ASSERT_TRUE(bridge.call("save_project", project_args(saved)).ok);

    Reply prepared = bridge.call("prepare_execution", "{\"projectId\":\"" + saved.id +
                                                          "\",\"presetId\":\"" + action->id + "\"}");
    ASSERT_TRUE(prepared.ok) << prepared.error;
    const models::Run review = as_run(prepared.value);
    ASSERT_EQ(review.status, "awaiting_confirmation"_status)
        << (review.details.failure ? review.details.failure->evidence : "");
    Reply confirmed = bridge.call("run_command", "{\"executionId\":\"" + review.id +
                                                     "\",\"confirmation\":\"run\",\"warnings\":true}");
    ASSERT_TRUE(confirmed.ok) << confirmed.error;

    if (c.verdict) {
      // No time-out is set: a run that watched would never end.
      const auto ended = await_run(bridge, review.id, [](const models::Run& run) {
        return run.ended_at.has_value();
      });
      ASSERT_TRUE(ended) << "the test action never gave its verdict";
      EXPECT_EQ(ended->status, *c.verdict);
      EXPECT_EQ(ended->exit_code, *c.verdict == "success"_status ? 0 : 1);
      const std::string output = whole_output(bridge, review.id);
      EXPECT_NE(output.find(c.ci + std::string("\n")), std::string::npos) << output;
      EXPECT_EQ(output.find("Watching"), std::string::npos) << output;
      continue;
    }
    // The fixture does watch without CI: the run is still going once it says so.
    const auto watching = await_run(bridge, review.id, [](const models::Run& run) {
      return run.output.find("Watching for file changes") != std::string::npos;
    });
    ASSERT_TRUE(watching) << "the runner never started watching";
    EXPECT_EQ(watching->status, "running"_status);
    const std::string output = whole_output(bridge, review.id);
    EXPECT_NE(output.find(c.ci + std::string("\n")), std::string::npos) << output;
    ASSERT_TRUE(bridge.call("stop_command", "{\"runId\":\"" + review.id + "\"}").ok);
    const auto stopped = await_run(bridge, review.id, [](const models::Run& run) {
      return run.ended_at.has_value();
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, "cancelled"_status);
  }
}

}  // namespace
}  // namespace torvane::e2e
