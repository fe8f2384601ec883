#include "projects/scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
  EXPECT_NE((*projects)[0].id, (*projects)[1].id);
}

TEST(Scan, AFolderWhoseGitHangsIsStillDetected) {
  testing::isolate_git_configuration();
  TemporaryDirectory folder;
  folder.file("stuck/go.mod");
  testing::run_git(folder.path("stuck"), "init");
  std::filesystem::remove(folder.path("stuck/.git/HEAD"));
  folder.fifo("stuck/.git/HEAD");
  folder.file("other/Cargo.toml");
  const Result<std::vector<models::Project>> projects =
      scan(folder.path(), std::chrono::milliseconds(300));
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  for (const models::Project& project : *projects) {
    EXPECT_EQ(project.git, models::GitInfo{}) << project.name;
    EXPECT_EQ(project.technologies.size(), 1u) << project.name;
  }
}

TEST(Scan, ResolvesTheTypedPathAndPassesItsErrorOn) {
  TemporaryDirectory folder;
  EXPECT_EQ(scan(folder.path("missing")),
            fail("Cannot access directory: No such file or directory (os error 2)"));
  folder.file("README");
  const Result<std::vector<models::Project>> none = scan(folder.path() + "/./");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace torvane::projects
