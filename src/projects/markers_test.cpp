#include "projects/markers.hpp"

#include <gtest/gtest.h>

#include "projects/actions_test_support.hpp"
#include "projects/env_files.hpp"
#include "projects/test_folder.hpp"

namespace torvane::projects {
namespace {

using testing::Triple;
using testing::actions_of;

TEST(Markers, EachMarkerAddsItsTechnologyAndActionsInTableOrder) {
  testing::TestFolder folder;
  for (const char* name : {"docker-compose.yaml", "go.mod", "requirements.txt", "pyproject.toml",
                           "Dockerfile", "Cargo.toml"}) {
    folder.write(name);
  }
  models::Project project;
  add_marker_actions(folder.root(), project);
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
  testing::TestFolder folder;
  folder.folder("compose.yml");  // any kind of entry counts
  folder.write("real.txt");
  folder.link(folder.path("real.txt"), "requirements.txt");
  folder.link(folder.path("missing"), "go.mod");  // a dangling link does not
  models::Project project;
  add_marker_actions(folder.root(), project);
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Python", "Docker"}));
  EXPECT_EQ(project.commands.size(), 3u);
}

TEST(Markers, NoMarkerAddsNothing) {
  testing::TestFolder folder;
  folder.write("README.md");
  models::Project project;
  add_marker_actions(folder.root(), project);
  EXPECT_TRUE(project.technologies.empty());
  EXPECT_TRUE(project.commands.empty());
}

TEST(EnvFiles, ListsEveryEntryStartingWithDotEnvInListingOrder) {
  testing::TestFolder folder;
  for (const char* name : {".env", ".env.local", ".envrc", "env", ".environment", "x.env"}) folder.write(name);
  folder.folder(".env.d");
  const std::vector<std::string> names = env_files(folder.root());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".env", ".env.d", ".env.local", ".environment", ".envrc"}));
}

TEST(EnvFiles, AnUnlistableFolderGivesNone) {
  testing::TestFolder folder;
  EXPECT_TRUE(env_files(folder.path("missing")).empty());
  folder.write(".env-file");
  EXPECT_TRUE(env_files(folder.path(".env-file")).empty());
}

}  // namespace
}  // namespace torvane::projects
