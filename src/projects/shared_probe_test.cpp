/*
 * Tests shared_probe_key on layouts built in a temporary folder. They cover a repository with a
 * submodule's .git file, a dangling .git link and folders outside any repository. They also cover
 * a bare-repository-shaped folder below a repository and each discovery environment variable.
 * Expected keys are absolute paths from folder.path, matching the function's need for an absolute
 * folder.
 */
#include "projects/shared_probe.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "projects/git_fixture_test.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

// A .git file (a submodule) keys its own subtree. A .git link leading nowhere fails stat and is
// passed over, so the walk continues up to mono.
TEST(SharedProbe, TheNearestGitEntryAboveKeysTheFolder) {
  TemporaryDirectory folder;
  folder.dir("mono/.git");
  folder.dir("mono/packages/a/src");
  folder.file("mono/packages/sub/.git", "gitdir: ../../.git/modules/sub\n");  // a submodule
  folder.dir("mono/packages/sub/lib");
  folder.dir("loose/app");
  folder.link("mono/packages/dangling/.git", folder.path("missing"));
  folder.dir("mono/packages/dangling/x");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"mono", folder.path("mono")},
      {"mono/packages/a/src", folder.path("mono")},
      {"mono/packages/sub", folder.path("mono/packages/sub")},
      {"mono/packages/sub/lib", folder.path("mono/packages/sub")},
      {"mono/packages/dangling/x", folder.path("mono")},  // git skips a .git leading nowhere
  };
  for (const auto& [relative, key] : cases) {
    EXPECT_EQ(shared_probe_key(folder.path(relative)), key) << relative;
  }
  // Outside any repository: the shared "none", unless the temporary folder
  // itself lies in one.
  const std::optional<std::string> loose = shared_probe_key(folder.path("loose/app"));
  ASSERT_TRUE(loose);
  EXPECT_EQ(shared_probe_key(folder.path("loose")), loose);
  EXPECT_FALSE(loose->starts_with(folder.path()));
}

// The walk checks for HEAD at each level before moving up, so the folder holding HEAD and any
// folder below it get nullopt; mono, above it, still gets its own key.
TEST(SharedProbe, AFolderGitMightTakeForARepositoryIsProbedAlone) {
  TemporaryDirectory folder;
  folder.dir("mono/.git");
  folder.file("mono/mirror/HEAD", "ref: refs/heads/main\n");  // a bare repository's shape
  folder.dir("mono/mirror/objects");
  folder.dir("mono/mirror/refs");
  folder.dir("mono/mirror/hooks/x");
  EXPECT_EQ(shared_probe_key(folder.path("mono/mirror")), std::nullopt);
  EXPECT_EQ(shared_probe_key(folder.path("mono/mirror/hooks/x")), std::nullopt);
  EXPECT_EQ(shared_probe_key(folder.path("mono")), folder.path("mono"));
}

TEST(SharedProbe, AnEnvironmentThatSteersDiscoveryProbesEveryFolderAlone) {
  TemporaryDirectory folder;
  folder.dir("mono/.git");
  folder.dir("mono/a");
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES",
                           "GIT_DISCOVERY_ACROSS_FILESYSTEM", "GIT_COMMON_DIR",
                           "GIT_OBJECT_DIRECTORY", "GIT_INDEX_FILE"}) {
    // Each variable is set alone and unset after its check, so the final expectation shows that
    // sharing returns once none is set.
    ASSERT_EQ(setenv(name, folder.path("mono").c_str(), 1), 0);
    EXPECT_EQ(shared_probe_key(folder.path("mono/a")), std::nullopt) << name;
    unsetenv(name);
  }
  EXPECT_EQ(shared_probe_key(folder.path("mono/a")), folder.path("mono"));
}

}  // namespace
}  // namespace torvane::projects
