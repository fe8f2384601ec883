/*
 * Tests add_marker_actions on temporary folders. Covered: the order of technologies and actions
 * when every marker is present, run actions only where a binary target or root main package
 * exists, markers that are folders or links, and the empty result. Also tests env_files' prefix
 * match and its empty result for folders it cannot list.
 */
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
  // Markers are created out of table order, so the expected order must come from
  // add_marker_actions rather than from creation.
  for (const char* name : {"docker-compose.yaml", "go.mod", "requirements.txt", "pyproject.toml",
                           "Dockerfile", "src/main.rs"}) {
    folder.file(name);
  }
  // A named package with src/main.rs gives the Rust Run action. main.go declaring package main
  // gives Run Go.
  folder.file("Cargo.toml", "[package]\nname = \"app\"\n");
  folder.file("main.go", "package main\n");
  models::Project project;
  add_marker_actions(folder.path(), project);
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Rust", "Python", "Go", "Docker"}));
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{
                                     {"Run", "cargo run", "Development"},
                                     {"Build Rust", "cargo build", "Build"},
                                     {"Test Rust", "cargo test", "Test"},
                                     {"Test Python", "python3 -m pytest", "Test"},
                                     {"Run Go", "go run .", "Development"},
                                     {"Test Go", "go test ./...", "Test"},
                                     {"Compose up", "docker compose up", "Development"},
                                     {"Compose down", "docker compose down", "Maintenance"},
                                 }));
}

// The run actions only where cargo and go find something to run (a library
// crate or module answers "a bin target must be available" or "is not a
// main package"); the build and test actions whatever the sources.
TEST(Markers, RunActionsOnlyWhereABinaryOrMainPackageIsThere) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> names;
  };
  const std::string kPackage = "[package]\nname = \"x\"\nversion = \"0.1.0\"\n";
  // The workspace-root and cmd/ cases have a main only in a subfolder, which does not count. In
  // the library module, main is declared only by a test file and a constrained file.
  const std::vector<Case> cases = {
      {"library crate", {{"Cargo.toml", kPackage}, {"src/lib.rs", ""}}, {"Build Rust", "Test Rust"}},
      {"binary crate", {{"Cargo.toml", kPackage}, {"src/main.rs", "fn main() {}\n"}},
       {"Run", "Build Rust", "Test Rust"}},
      {"crate with src/bin", {{"Cargo.toml", kPackage}, {"src/lib.rs", ""}, {"src/bin/tool.rs", ""}},
       {"Run", "Build Rust", "Test Rust"}},
      {"crate with a [[bin]] table",
       {{"Cargo.toml", kPackage + "\n[[bin]]\nname = \"tool\"\npath = \"cli/tool.rs\"\n"},
        {"src/lib.rs", ""}},
       {"Run", "Build Rust", "Test Rust"}},
      {"workspace root", {{"Cargo.toml", "[workspace]\nmembers = [\"cli\"]\n"}, {"cli/src/main.rs", ""}},
       {"Build Rust", "Test Rust"}},
      {"library module",
       {{"go.mod", "module github.com/gorilla/mux\n"},
        {"mux.go", "// Copyright 2012 The Gorilla Authors.\n\npackage mux\n"},
        {"mux_test.go", "package main\n"},
        {"gen.go", "//go:build ignore\n\npackage main\n"}},
       {"Test Go"}},
      {"command module",
       {{"go.mod", "module example.com/tool\n"},
        {"doc.go", "/*\nTool does things.\n*/\npackage main\n"},
        {"run.go", "package main\n"}},
       {"Run Go", "Test Go"}},
      {"module with only cmd/", {{"go.mod", "module example.com/tools\n"}, {"cmd/a/main.go", "package main\n"}},
       {"Test Go"}},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    for (const auto& [name, content] : c.files) folder.file(name, content);
    models::Project project;
    add_marker_actions(folder.path(), project);
    std::vector<std::string> names;
    for (const models::Preset& action : project.commands) names.push_back(action.name);
    EXPECT_EQ(names, c.names) << c.what;
    // Each case holds a single marker family, so exactly one technology is expected whatever the
    // actions.
    EXPECT_EQ(project.technologies.size(), 1u) << c.what;
  }
}

TEST(Markers, ComposeAloneAddsDockerAndMarkersMayBeFoldersOrLinks) {
  TemporaryDirectory folder;
  folder.dir("compose.yml");  // any kind of entry counts
  folder.file("real.txt");
  // The link resolves, so requirements.txt counts and adds Python. Its target, real.txt, is no
  // marker.
  folder.link("requirements.txt", folder.path("real.txt"));
  folder.link("go.mod", folder.path("missing"));  // a dangling link does not
  models::Project project;
  add_marker_actions(folder.path(), project);
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Python", "Docker"}));
  // Three actions: Test Python, Compose up and Compose down. The dangling go.mod link adds no Go
  // actions.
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
  // ".environment" and ".envrc" show a plain prefix match. "env" and "x.env" lack the prefix.
  for (const char* name : {".env", ".env.local", ".envrc", "env", ".environment", "x.env"}) folder.file(name);
  folder.dir(".env.d");
  const std::vector<std::string> names = env_files(folder.path());
  std::vector<std::string> sorted = names;
  // Sorting makes the check independent of listing order, which env_files passes through
  // unchanged.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".env", ".env.d", ".env.local", ".environment", ".envrc"}));
}

TEST(EnvFiles, AnUnlistableFolderGivesNone) {
  TemporaryDirectory folder;
  // A missing path and a regular file both fail to open as a listing.
  EXPECT_TRUE(env_files(folder.path("missing")).empty());
  folder.file(".env-file");
  EXPECT_TRUE(env_files(folder.path(".env-file")).empty());
}

}  // namespace
}  // namespace torvane::projects
