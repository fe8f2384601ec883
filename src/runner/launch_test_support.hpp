// Test fixture for whole runs through the Runner: a registered project in a
// fresh folder of the store's fixture, helpers to prepare and confirm its
// actions, and a test clock that is restored afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execution/launch_path.hpp"
#include "models/run_state.hpp"
#include "runner/runner_test_support.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "storage/storage.hpp"
#include "models/status.hpp"

using namespace torvane::models::literals;

namespace torvane::runner::testing {

inline constexpr std::string_view kProjectId = "project-1";
inline constexpr std::string_view kProjectName = "Demo";

class LaunchFixture : public RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    std::filesystem::create_directories(directory_ / "project");
    root_ = std::filesystem::canonical(directory_ / "project");
    // The launch PATH comes from a login shell probed once per process; a
    // plain sh keeps that probe quick and free of the user's interactive
    // start-up files.
    set_variable("SHELL", "/bin/sh");
  }

  void TearDown() override {
    models::set_clock_for_testing({});
    RunnerFixture::TearDown();  // no thread of the Runner reads the environment after this
    for (const auto& name : variables_) ::unsetenv(name.c_str());
  }

  // Sets an environment variable for this test (before any thread reads it).
  void set_variable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    variables_.push_back(name);
  }

  static models::Preset action(std::string id, std::string command) {
    models::Preset preset;
    preset.id = std::move(id);
    preset.name = "Action " + preset.id;
    preset.command = std::move(command);
    preset.category = "Development";
    preset.environment = "local";
    return preset;
  }

  models::Project project(std::vector<models::Preset> commands) const {
    models::Project registered;
    registered.id = std::string(kProjectId);
    registered.name = std::string(kProjectName);
    registered.path = root_.string();
    registered.commands = std::move(commands);
    return registered;
  }

  void save(const models::Project& registered) {
    auto saved = storage_->save_project(registered);
    ASSERT_TRUE(saved) << saved.error();
  }

  // Registers one project holding `actions`.
  void register_actions(std::vector<models::Preset> actions) { save(project(std::move(actions))); }

  // Prepares an action of the project, expecting a parked review.
  models::Run prepared(const std::string& preset_id) {
    auto run = runner_->prepare(std::string(kProjectId), preset_id, std::nullopt);
    EXPECT_TRUE(run) << run.error();
    if (!run) return {};
    EXPECT_EQ(run->status, "awaiting_confirmation"_status)
        << (run->details.failure ? run->details.failure->evidence : "");
    return *run;
  }

  void write(const std::string& relative, const std::string& content) {
    support::testing::write_file(root_ / relative, content);
  }

  std::string read(const std::string& relative) const { return support::testing::read_file(root_ / relative); }

  bool parked(const std::string& id) {
    auto lock = pending_table().lock();
    return lock && (*lock)->contains(id);
  }

  // Expects a refusal through Runner::refuse, stored and pushed as returned.
  void expect_refused(const Result<models::Run>& run, std::string_view category,
                      std::string_view message, models::RunStatus status_before) {
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status, "failed"_status);
    EXPECT_EQ(run->details.failure,
              (models::Failure{std::string(category), std::string(message), std::string(message),
                               std::string(kRetryNextStep)}));
    ASSERT_GE(run->details.transitions.size(), 2u);
    EXPECT_EQ(run->details.transitions[run->details.transitions.size() - 2].state, status_before);
    EXPECT_EQ(stored(run->id), *run);
    auto pushed = updates_->of(run->id);
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed.back(), *run);
    EXPECT_FALSE(live(run->id));
    EXPECT_FALSE(parked(run->id));
  }

  std::filesystem::path root_;
  std::vector<std::string> variables_;
};

}  // namespace torvane::runner::testing
