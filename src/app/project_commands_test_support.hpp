// Test fixture for the command bodies: the Runner fixture (a store in a fresh
// folder, recorded updates) plus project folders made inside that folder and
// fake outside programs put first on PATH.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "models/project.hpp"
#include "runner/runner_test_support.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::app::testing {

using namespace std::chrono_literals;

using support::testing::read_file;
using support::testing::write_file;

// Waits for a file that another process writes (renamed into place whole).
// The bound only catches a writer that never comes, on a loaded machine too.
inline std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                                std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return read_file(path);
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// Replaces PATH for the test's lifetime; the original comes back afterwards.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;
  ~PathOverride() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class CommandsFixture : public runner::testing::RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    root_ = directory_;  // already canonical
    std::filesystem::create_directories(programs());
  }

  // A project folder with a package.json holding the given scripts text.
  std::filesystem::path make_folder(const std::string& name,
                                    std::string_view package_json = R"({"scripts":{"dev":"vite"}})") {
    const std::filesystem::path folder = root_ / name;
    std::filesystem::create_directories(folder);
    write_file(folder / "package.json", package_json);
    return folder;
  }

  static models::Preset action(std::string id, std::string name = "Build",
                               std::string command = "make build") {
    models::Preset preset;
    preset.id = std::move(id);
    preset.name = std::move(name);
    preset.command = std::move(command);
    return preset;
  }

  // A valid project of one action in `folder`.
  static models::Project project(std::string id, const std::filesystem::path& folder) {
    models::Project made;
    made.id = std::move(id);
    made.name = folder.filename().string();
    made.path = folder.string();
    made.commands.push_back(action("build"));
    return made;
  }

  std::vector<models::Project> stored_projects() {
    auto stored = storage_->projects();
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::vector<models::Project>{};
  }

  // An executable /bin/sh script in the fake-programs folder.
  void fake_program(const std::string& name, const std::string& body) {
    const std::filesystem::path file = programs() / name;
    write_file(file, "#!/bin/sh\n" + body + "\n", 0700);
  }

  std::filesystem::path programs() const { return root_ / "bin"; }

  std::filesystem::path root_;
};

}  // namespace torvane::app::testing
