#include "projects/scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "projects/git_fixture_test.hpp"
#include "projects/test_folder.hpp"

namespace torvane::projects {
namespace {

TEST(Scan, DetectsEveryRecordedFolderParentsFirst) {
  testing::isolate_git_configuration();
  testing::TestFolder folder;
  folder.write("package.json", R"({"name": "monorepo"})");
  folder.write("services/api/go.mod");
  folder.write("services/api/worker/Cargo.toml");
  folder.write("node_modules/dep/package.json");
  folder.write(".cache/tool/Makefile");
  const Result<std::vector<models::Project>> projects = scan(folder.root());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 3u);
  EXPECT_EQ((*projects)[0].name, "monorepo");
  EXPECT_EQ((*projects)[0].path, folder.root());
  EXPECT_EQ((*projects)[1].path, folder.path("services/api"));
  EXPECT_EQ((*projects)[1].technologies, std::vector<std::string>{"Go"});
  EXPECT_EQ((*projects)[2].path, folder.path("services/api/worker"));
  EXPECT_NE((*projects)[0].id, (*projects)[1].id);
}

TEST(Scan, AFolderWhoseGitHangsIsStillDetected) {
  testing::isolate_git_configuration();
  testing::TestFolder folder;
  folder.write("stuck/go.mod");
  testing::run_git(folder.path("stuck"), "init");
  std::filesystem::remove(folder.path("stuck/.git/HEAD"));
  folder.fifo("stuck/.git/HEAD");
  folder.write("other/Cargo.toml");
  const Result<std::vector<models::Project>> projects =
      scan(folder.root(), std::chrono::milliseconds(300));
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  for (const models::Project& project : *projects) {
    EXPECT_EQ(project.git, models::GitInfo{}) << project.name;
    EXPECT_EQ(project.technologies.size(), 1u) << project.name;
  }
}

TEST(Scan, ResolvesTheTypedPathAndPassesItsErrorOn) {
  testing::TestFolder folder;
  EXPECT_EQ(scan(folder.path("missing")),
            fail("Cannot access directory: No such file or directory (os error 2)"));
  folder.write("README");
  const Result<std::vector<models::Project>> none = scan(folder.root() + "/./");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace torvane::projects
