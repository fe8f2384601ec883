/*
 * Runs scan on temporary trees with git configuration isolated. It covers detection order and
 * skipped folders, git state across nested repositories, a linked worktree, a bare repository and
 * a ceiling variable, a probe that blocks on a FIFO, and errors passed on from resolve. The
 * central test compares each project's git field with a direct git::inspect of its path, so a
 * shared probe that gives any folder the wrong state shows up.
 */
#include "projects/scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>

#include "projects/git_fixture_test.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(Scan, DetectsEveryRecordedFolderParentsFirst) {
  testing::isolate_git_configuration();
  TemporaryDirectory folder;
  folder.file("package.json", R"({"name": "monorepo"})");
  folder.file("services/api/go.mod");
  folder.file("services/api/worker/Cargo.toml");
  // node_modules and .cache are skipped by the walk, leaving three detected folders.
  folder.file("node_modules/dep/package.json");
  folder.file(".cache/tool/Makefile");
  const Result<std::vector<models::Project>> projects = scan(folder.path());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 3u);
  EXPECT_EQ((*projects)[0].name, "monorepo");
  EXPECT_EQ((*projects)[0].path, folder.path());
  EXPECT_EQ((*projects)[1].path, folder.path("services/api"));
  EXPECT_EQ((*projects)[1].technologies, std::vector<std::string>{"Go"});
  EXPECT_EQ((*projects)[2].path, folder.path("services/api/worker"));
  // Projects from one scan must not share an id.
  EXPECT_NE((*projects)[0].id, (*projects)[1].id);
}

// Folders of one repository share a probe; each project must still get what
// a probe of its own folder gives: nested repositories, a linked worktree, a
// folder git takes for a bare repository, folders outside any repository,
// and an environment that makes git stop its walk early.
TEST(Scan, EachProjectsGitStateIsWhatAProbeOfItsOwnFolderGives) {
  testing::isolate_git_configuration();
  TemporaryDirectory folder;
  folder.file("loose/go.mod");
  folder.file("mono/package.json", R"({"name": "mono", "workspaces": ["packages/*"]})");
  folder.file("mono/packages/a/package.json", R"({"name": "a"})");
  folder.file("mono/packages/b/Cargo.toml", "[package]\nname = \"b\"\n");
  folder.file("mono/packages/b/src/main.rs");
  testing::run_git(folder.path("mono"), "init");
  testing::run_git(folder.path("mono"), "remote add origin https://example.com/team/mono.git");
  testing::run_git(folder.path("mono"), "add -A");
  testing::run_git(folder.path("mono"), "commit -m 'Monorepo'");
  // The worktree is checked out inside mono, so the walk reaches mono/linked with branch
  // "feature".
  testing::run_git(folder.path("mono"), "worktree add -b feature linked");
  // Written after the commit, so it is one of mono's four changes at the end.
  folder.file("mono/packages/a/index.js", "changed\n");
  folder.file("mono/packages/nested/Makefile", "all:\n");
  folder.file("mono/packages/nested/tool/pyproject.toml");
  // A repository inside mono; its folders must report "side", not mono's state.
  testing::run_git(folder.path("mono/packages/nested"), "init -b side");
  testing::run_git(folder.path("mono/packages/nested"), "add -A");
  testing::run_git(folder.path("mono/packages/nested"), "commit -m 'Nested'");
  folder.dir("mono/tools/mirror");
  // The bare repository's files sit directly in the folder, so it reports branch "mirrored" though
  // it lies inside mono.
  testing::run_git(folder.path("mono/tools/mirror"), "init --bare -b mirrored");
  folder.file("mono/tools/mirror/package.json", R"({"name": "mirror"})");

  const auto compare = [&](const char* how) {
    const Result<std::vector<models::Project>> projects = scan(folder.path());
    ASSERT_TRUE(projects) << projects.error();
    std::vector<std::string> paths;
    for (const models::Project& project : *projects) {
      paths.push_back(project.path.substr(folder.path().size()));
      // A probe of the project's own path is the state scan must reproduce despite shared probes.
      EXPECT_EQ(project.git, git::inspect(project.path)) << how << ": " << project.path;
    }
    EXPECT_EQ(paths.size(), 10u) << how;
    for (const char* expected : {"/loose", "/mono", "/mono/packages/a", "/mono/packages/b",
                                 "/mono/packages/nested", "/mono/packages/nested/tool",
                                 "/mono/linked", "/mono/linked/packages/a", "/mono/tools/mirror"}) {
      EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << how << ": " << expected;
    }
  };
  compare("plain");
  // From below the ceiling git finds no repository, from the ceiling's own
  // parent it finds mono.
  ASSERT_EQ(setenv("GIT_CEILING_DIRECTORIES", folder.path("mono/packages").c_str(), 1), 0);
  compare("ceiling");
  unsetenv("GIT_CEILING_DIRECTORIES");

  // The states differ where the repositories do.
  const Result<std::vector<models::Project>> projects = scan(folder.path("mono"));
  ASSERT_TRUE(projects);
  std::map<std::string, models::GitInfo> by_path;
  for (const models::Project& project : *projects) {
    by_path[project.path.substr(folder.path("mono").size())] = project.git;
  }
  EXPECT_EQ(by_path[""].branch, "main");
  EXPECT_EQ(by_path[""].remote, "https://example.com/team/mono");
  EXPECT_EQ(by_path[""].changes, 4u);  // index.js, linked/, nested/, tools/
  // packages/a has no repository of its own, so its whole state equals mono's, not just the
  // branch.
  EXPECT_EQ(by_path["/packages/a"], by_path[""]);
  EXPECT_EQ(by_path["/packages/nested"].branch, "side");
  // tool lies inside nested's repository and shares its state.
  EXPECT_EQ(by_path["/packages/nested/tool"], by_path["/packages/nested"]);
  EXPECT_EQ(by_path["/linked"].branch, "feature");
  EXPECT_EQ(by_path["/tools/mirror"].branch, "mirrored");
}

TEST(Scan, AFolderWhoseGitHangsIsStillDetected) {
  testing::isolate_git_configuration();
  TemporaryDirectory folder;
  folder.file("stuck/go.mod");
  testing::run_git(folder.path("stuck"), "init");
  // HEAD becomes a FIFO, so git's read of it blocks until the 300 ms limit ends the probe.
  std::filesystem::remove(folder.path("stuck/.git/HEAD"));
  folder.fifo("stuck/.git/HEAD");
  folder.file("other/Cargo.toml");
  const Result<std::vector<models::Project>> projects =
      scan(folder.path(), std::chrono::milliseconds(300));
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  for (const models::Project& project : *projects) {
    // Both projects must have an empty GitInfo, the stuck one after its probe times out, yet each
    // is still detected with one technology.
    EXPECT_EQ(project.git, models::GitInfo{}) << project.name;
    EXPECT_EQ(project.technologies.size(), 1u) << project.name;
  }
}

TEST(Scan, ResolvesTheTypedPathAndPassesItsErrorOn) {
  TemporaryDirectory folder;
  EXPECT_EQ(scan(folder.path("missing")),
            fail("Cannot access directory: No such file or directory (os error 2)"));
  folder.file("README");
  // "/./" and the trailing slash resolve away; a folder holding only a README gives an empty list,
  // not an error.
  const Result<std::vector<models::Project>> none = scan(folder.path() + "/./");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace torvane::projects
