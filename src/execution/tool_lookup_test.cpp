/*
 * Builds a temporary tree with a project directory and a system directory, then checks find_tool
 * on paths, on searches along a path list and on relative search entries.
 */
#include "execution/tool_lookup.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::execution {
namespace {

using support::testing::TemporaryDirectory;

class ToolLookupTest : public ::testing::Test {
 protected:
  // Entries differ only in mode or type so each assertion isolates one rule. plain and notexec
  // lack execute bits, adir is a directory, linked is a symbolic link to an executable, and
  // project/out links outside the project.
  ToolLookupTest() {
    cwd_ = tree_.dir("project");
    tree_.file("project/bin/run", "#!/bin/sh\n", 0755);
    tree_.file("project/bin/plain", "#!/bin/sh\n", 0644);
    tree_.file("project/tools/local-tool", "", 0700);
    tree_.file("project/here-tool", "", 0755);
    tree_.file("system/bin/node", "", 0755);
    tree_.file("system/other/node", "", 0755);
    tree_.file("system/bin/notexec", "", 0644);
    tree_.dir("system/bin/adir");
    tree_.link("system/bin/linked", tree_ / "system/bin/node");
    tree_.file("outside/tool", "", 0755);
    tree_.link("project/out", tree_ / "outside");
  }
  TemporaryDirectory tree_;
  std::filesystem::path cwd_;
};

TEST_F(ToolLookupTest, NamesWithASlashArePaths) {
  EXPECT_TRUE(find_tool("./bin/run", cwd_, ""));
  EXPECT_TRUE(find_tool("bin/run", cwd_, ""));
  EXPECT_FALSE(find_tool("./bin/plain", cwd_, "")) << "no execute bit";
  // local_path refuses it for the ".." alone, even though it leads back into the project.
  EXPECT_FALSE(find_tool("../project/bin/run", cwd_, "")) << "parent traversal";
  // The link resolves outside cwd_, so the path's nearest existing ancestor fails the containment
  // check.
  EXPECT_FALSE(find_tool("out/tool", cwd_, "")) << "escapes the working directory";
  EXPECT_FALSE(find_tool("./bin/run", std::nullopt, "")) << "no working directory";
  EXPECT_TRUE(find_tool((tree_ / "system/bin/node").string(), std::nullopt, ""));
  EXPECT_FALSE(find_tool((tree_ / "system/bin/adir").string(), cwd_, ""));
}

TEST_F(ToolLookupTest, BareNamesAreSearchedAlongThePath) {
  // The first entry does not exist and is passed over; matches come from the second entry.
  const std::string path = (tree_ / "system/none").string() + ":" + (tree_ / "system/bin").string();
  EXPECT_TRUE(find_tool("node", cwd_, path));
  EXPECT_TRUE(find_tool("linked", cwd_, path));
  EXPECT_FALSE(find_tool("notexec", cwd_, path));
  EXPECT_FALSE(find_tool("adir", cwd_, path));
  EXPECT_FALSE(find_tool("missing", cwd_, path));
  // An empty search path is a single empty entry, meaning the working directory, which holds no
  // node.
  EXPECT_FALSE(find_tool("node", cwd_, ""));
}

TEST_F(ToolLookupTest, RelativePathEntriesAreTakenInTheWorkingDirectory) {
  EXPECT_TRUE(find_tool("local-tool", cwd_, "/nonexistent:tools"));
  // A trailing colon adds an empty entry, which finds here-tool in the working directory.
  EXPECT_TRUE(find_tool("here-tool", cwd_, "/nonexistent:"));
  EXPECT_TRUE(find_tool("here-tool", cwd_, "::/nonexistent"));
  EXPECT_TRUE(find_tool("here-tool", cwd_, ""));
  // Without a working directory, both the empty entry and the relative entry are skipped.
  EXPECT_FALSE(find_tool("here-tool", std::nullopt, ":tools"));
}

}  // namespace
}  // namespace torvane::execution
