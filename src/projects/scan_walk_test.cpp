/*
 * Tests scan_walk alone on temporary trees. It covers record order, markers of either kind,
 * hidden, listed and linked folders that are not entered, the depth and count limits, and paths
 * that are not folders.
 */
#include <gtest/gtest.h>

#include "projects/scan.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

// Starts at depth 0 with an empty list, as scan does.
std::vector<std::string> walk(const TemporaryDirectory& folder) {
  std::vector<std::string> found;
  scan_walk(folder.path(), 0, found);
  return found;
}

TEST(ScanWalk, ARootProjectComesBeforeTheProjectsInsideIt) {
  TemporaryDirectory folder;
  folder.file("Makefile");
  folder.file("apps/web/package.json");
  folder.dir("apps/api/.git");
  folder.file("apps/api/service/go.mod");
  // docs has no marker, so it is walked but not recorded; the four found are the root, web, api
  // and service.
  folder.file("docs/README.md");
  const std::vector<std::string> found = walk(folder);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], folder.path());
  // Parents before children; siblings in listing order.
  const auto at = [&](const std::string& path) { return std::find(found.begin(), found.end(), path) - found.begin(); };
  EXPECT_LT(at(folder.path("apps/api")), at(folder.path("apps/api/service")));
  // at() gives found.size(), here 4, for a missing path, so this checks only that apps/web was
  // recorded.
  EXPECT_NE(at(folder.path("apps/web")), 4);
}

TEST(ScanWalk, EveryMarkerCountsWhateverItsKind) {
  TemporaryDirectory folder;
  const char* markers[] = {".git", "package.json", "Cargo.toml", "pyproject.toml",
                           "requirements.txt", "Dockerfile", "go.mod", "Makefile"};
  // Each marker is made as a folder, such as p-go.mod/go.mod, and still counts; the root and
  // p-none have none.
  for (const char* marker : markers) folder.dir(std::string("p-") + marker + "/" + marker);
  folder.file("p-none/README");
  EXPECT_EQ(walk(folder).size(), std::size(markers));
}

TEST(ScanWalk, HiddenHeavyAndLinkedFoldersAreNotEntered) {
  TemporaryDirectory folder;
  for (const char* skipped : {".hidden", "dist", "venv", "build", "target", "vendor", "__pycache__",
                              "node_modules"}) {
    folder.file(std::string(skipped) + "/app/package.json");
  }
  TemporaryDirectory elsewhere;
  elsewhere.file("package.json");
  folder.link("linked", elsewhere.path());
  folder.file("Build/package.json");  // the names are exact
  EXPECT_EQ(walk(folder), std::vector<std::string>{folder.path("Build")});
}

TEST(ScanWalk, SixLevelsAreExamined) {
  TemporaryDirectory folder;
  // 1/2/3/4/5 is depth 5, the last examined; its child at depth 6 is never recorded.
  folder.file("1/2/3/4/5/package.json");
  folder.file("1/2/3/4/5/6/package.json");
  EXPECT_EQ(walk(folder), std::vector<std::string>{folder.path("1/2/3/4/5")});
}

TEST(ScanWalk, AtMostOneHundredFoldersAreRecorded) {
  TemporaryDirectory folder;
  for (int i = 0; i < 130; ++i) folder.file("p" + std::to_string(i) + "/package.json");
  // 130 candidates; the root has no marker, so all 100 recorded are p folders.
  EXPECT_EQ(walk(folder).size(), 100u);
}

TEST(ScanWalk, AFileOrAMissingPathRecordsNothing) {
  TemporaryDirectory folder;
  folder.file("package.json");
  std::vector<std::string> found;
  // A file path holds no markers and cannot be listed, so nothing is recorded.
  scan_walk(folder.path("package.json"), 0, found);  // not a folder
  EXPECT_TRUE(found.empty());
  scan_walk(folder.path("missing"), 0, found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace torvane::projects
