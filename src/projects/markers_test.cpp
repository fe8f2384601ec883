#include "projects/markers.hpp"

#include <gtest/gtest.h>

#include "projects/actions_test_support.hpp"
#include "projects/env_files.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;
using testing::Triple;
using testing::actions_of;

TEST(Markers, EachMarkerAddsItsTechnologyAndActionsInTableOrder) {
  TemporaryDirectory folder;
  for (const char* name : {"docker-compose.yaml", "go.mod", "requirements.txt", "pyproject.toml",
                           "Dockerfile", "Cargo.toml"}) {
    folder.file(name);
  }
  models::Project project;
  add_marker_actions(folder.path(), project);
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Rust", "Python", "Go", "Docker"}));
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{
                                     {"Run", "cargo run", "Development"},
                                     {"Build Rust", "cargo build", "Build"},
                                     {"Test Rust", "cargo test", "Test"},
                                     {"Test Python", "python -m pytest", "Test"},
                                     {"Run Go", "go run .", "Development"},
                                     {"Test Go", "go test ./...", "Test"},
                                     {"Compose up", "docker compose up", "Development"},
                                     {"Compose down", "docker compose down", "Maintenance"},
                                 }));
}

TEST(Markers, ComposeAloneAddsDockerAndMarkersMayBeFoldersOrLinks) {
  TemporaryDirectory folder;
  folder.dir("compose.yml");  // any kind of entry counts
  folder.file("real.txt");
  folder.link("requirements.txt", folder.path("real.txt"));
  folder.link("go.mod", folder.path("missing"));  // a dangling link does not
  models::Project project;
  add_marker_actions(folder.path(), project);
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Python", "Docker"}));
  EXPECT_EQ(project.commands.size(), 3u);
}

TEST(Markers, NoMarkerAddsNothing) {
  TemporaryDirectory folder;
  folder.file("README.md");
  models::Project project;
  add_marker_actions(folder.path(), project);
  EXPECT_TRUE(project.technologies.empty());
  EXPECT_TRUE(project.commands.empty());
}

TEST(EnvFiles, ListsEveryEntryStartingWithDotEnvInListingOrder) {
  TemporaryDirectory folder;
  for (const char* name : {".env", ".env.local", ".envrc", "env", ".environment", "x.env"}) folder.file(name);
  folder.dir(".env.d");
  const std::vector<std::string> names = env_files(folder.path());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".env", ".env.d", ".env.local", ".environment", ".envrc"}));
}

TEST(EnvFiles, AnUnlistableFolderGivesNone) {
  TemporaryDirectory folder;
  EXPECT_TRUE(env_files(folder.path("missing")).empty());
  folder.file(".env-file");
  EXPECT_TRUE(env_files(folder.path(".env-file")).empty());
}

}  // namespace
}  // namespace torvane::projects
