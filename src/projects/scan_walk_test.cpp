#include <gtest/gtest.h>

#include "projects/scan.hpp"
#include "projects/test_folder.hpp"

namespace torvane::projects {
namespace {

std::vector<std::string> walk(const testing::TestFolder& folder) {
  std::vector<std::string> found;
  scan_walk(folder.root(), 0, found);
  return found;
}

TEST(ScanWalk, ARootProjectComesBeforeTheProjectsInsideIt) {
  testing::TestFolder folder;
  folder.write("Makefile");
  folder.write("apps/web/package.json");
  folder.folder("apps/api/.git");
  folder.write("apps/api/service/go.mod");
  folder.write("docs/README.md");
  const std::vector<std::string> found = walk(folder);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], folder.root());
  // Parents before children; siblings in listing order.
  const auto at = [&](const std::string& path) { return std::find(found.begin(), found.end(), path) - found.begin(); };
  EXPECT_LT(at(folder.path("apps/api")), at(folder.path("apps/api/service")));
  EXPECT_NE(at(folder.path("apps/web")), 4);
}

TEST(ScanWalk, EveryMarkerCountsWhateverItsKind) {
  testing::TestFolder folder;
  const char* markers[] = {".git", "package.json", "Cargo.toml", "pyproject.toml",
                           "requirements.txt", "Dockerfile", "go.mod", "Makefile"};
  for (const char* marker : markers) folder.folder(std::string("p-") + marker + "/" + marker);
  folder.write("p-none/README");
  EXPECT_EQ(walk(folder).size(), std::size(markers));
}

TEST(ScanWalk, HiddenHeavyAndLinkedFoldersAreNotEntered) {
  testing::TestFolder folder;
  for (const char* skipped : {".hidden", "dist", "venv", "build", "target", "vendor", "__pycache__",
                              "node_modules"}) {
    folder.write(std::string(skipped) + "/app/package.json");
  }
  testing::TestFolder elsewhere;
  elsewhere.write("package.json");
  folder.link(elsewhere.root(), "linked");
  folder.write("Build/package.json");  // the names are exact
  EXPECT_EQ(walk(folder), std::vector<std::string>{folder.path("Build")});
}

TEST(ScanWalk, SixLevelsAreExamined) {
  testing::TestFolder folder;
  folder.write("1/2/3/4/5/package.json");
  folder.write("1/2/3/4/5/6/package.json");
  EXPECT_EQ(walk(folder), std::vector<std::string>{folder.path("1/2/3/4/5")});
}

TEST(ScanWalk, AtMostOneHundredFoldersAreRecorded) {
  testing::TestFolder folder;
  for (int i = 0; i < 130; ++i) folder.write("p" + std::to_string(i) + "/package.json");
  EXPECT_EQ(walk(folder).size(), 100u);
}

TEST(ScanWalk, AFileOrAMissingPathRecordsNothing) {
  testing::TestFolder folder;
  folder.write("package.json");
  std::vector<std::string> found;
  scan_walk(folder.path("package.json"), 0, found);  // not a folder
  EXPECT_TRUE(found.empty());
  scan_walk(folder.path("missing"), 0, found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace torvane::projects
