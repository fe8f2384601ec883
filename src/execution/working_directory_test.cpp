/*
 * Tests for is_within, cwd and local_path, run against a real tree made in a temporary directory.
 * is_within compares whole path components after normalising both paths. cwd resolves a preset's
 * working directory against the project's path, following links, and refuses results outside the
 * project, missing or unreadable. local_path joins a relative path onto a base without
 * canonicalising it, and refuses traversal and links that lead out.
 */
#include "execution/working_directory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::execution {
namespace {

namespace fs = std::filesystem;
using support::testing::TemporaryDirectory;

// Maps success to an empty string, so a call that wrongly succeeds fails the comparison with its
// expected message.
std::string error_of(const Result<fs::path>& result) { return result ? "" : result.error(); }

TEST(IsWithin, ComparesWholeNormalisedComponents) {
  struct Case {
    const char* path;
    const char* base;
    bool expected;
  };
  // "/proj-2" and "/pro" would pass a plain string-prefix test, so they must fail here.
  // "/proj/a/../.." normalises to "/", which is outside.
  const Case cases[] = {
      {"/proj", "/proj", true},       {"/proj/", "/proj", true},     {"/proj/.", "/proj", true},
      {"/proj/src", "/proj/", true},  {"/proj/./src", "/proj", true}, {"/proj-2", "/proj", false},
      {"/proj2/x", "/proj", false},   {"/pro", "/proj", false},       {"/", "/proj", false},
      {"/proj/a/../..", "/proj", false}, {"/anything", "/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_within(c.path, c.base), c.expected) << c.path << " in " << c.base;
}

class WorkingDirectoryTest : public ::testing::Test {
 protected:
  WorkingDirectoryTest() {
    root_ = tree_.dir("proj");
    tree_.dir("proj/sub");
    tree_.dir("proj/sub2");
    tree_.dir("proj-2");
    tree_.dir("elsewhere");
    tree_.file("proj/file.txt", "x");
    // out-link leads outside the project and in-link to proj/sub. cwd follows them, so "out-link"
    // is refused and "in-link" resolves to sub.
    tree_.link("proj/out-link", tree_ / "elsewhere");
    tree_.link("proj/in-link", root_ / "sub");
  }

  Result<fs::path> resolve(const std::string& action_cwd) {
    models::Project project;
    project.path = root_.string();
    models::Preset preset;
    preset.cwd = action_cwd;
    return cwd(project, preset);
  }

  TemporaryDirectory tree_;
  fs::path root_;
};

TEST_F(WorkingDirectoryTest, ResolvesInsideTheProject) {
  struct Case {
    std::string action_cwd;
    fs::path expected;
  };
  // An empty cwd means the project root. ".." inside cwd is allowed while the result stays in the
  // project, and an absolute path inside is accepted.
  const Case cases[] = {
      {"", root_},
      {"sub/../sub2", root_ / "sub2"},
      {"./sub/", root_ / "sub"},
      {(root_ / "sub").string(), root_ / "sub"},
      {"in-link", root_ / "sub"},
  };
  for (const auto& c : cases) {
    auto result = resolve(c.action_cwd);
    ASSERT_TRUE(result) << c.action_cwd << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.action_cwd;
  }
}

TEST_F(WorkingDirectoryTest, RefusesWhatLeavesTheProject) {
  const char* outside = "Working directory must be inside the registered project";
  struct Case {
    std::string action_cwd;
    std::string error;
  };
  // A regular file inside the project gets the same refusal as a path outside it.
  const Case cases[] = {
      {"../elsewhere", outside},
      {"../proj-2", outside},
      {(tree_ / "proj-2").string(), outside},
      {"out-link", outside},
      {"file.txt", outside},
      {"missing", "Working directory is missing or inaccessible"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(resolve(c.action_cwd)), c.error) << c.action_cwd;
}

TEST_F(WorkingDirectoryTest, ProjectResolutionErrorPassesThrough) {
  models::Project project;
  project.path = (tree_ / "gone").string();
  auto result = cwd(project, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Cannot access directory: ")) << result.error();
}

TEST_F(WorkingDirectoryTest, UnreadableFolderIsRefused) {
  // Root ignores permission bits, so the chmod below would not make the folder unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads folders without read permission";
  ::chmod((root_ / "sub").c_str(), 0300);
  EXPECT_EQ(error_of(resolve("sub")), "Working directory is not readable");
}

class LocalPathTest : public ::testing::Test {
 protected:
  LocalPathTest() {
    base_ = tree_.dir("base");
    tree_.dir("base/build");
    tree_.dir("outside");
    tree_.link("base/link", tree_ / "outside");
    tree_.link("base/inner-link", base_ / "build");
    // Points to a target that does not exist; AcceptsPathsThatStayInside expects "dangling" to be
    // accepted.
    tree_.link("base/dangling", tree_ / "outside/none");
  }
  TemporaryDirectory tree_;
  fs::path base_;
};

TEST_F(LocalPathTest, AcceptsPathsThatStayInside) {
  const char* cases[] = {"./dist", "build/new/file", "dist", "inner-link/x", "dangling", "build/"};
  for (const char* relative : cases) {
    auto result = local_path(base_, relative);
    ASSERT_TRUE(result) << relative << ": " << result.error();
    // The result keeps links such as inner-link unresolved: it equals base_ / relative.
    EXPECT_EQ(*result, base_ / relative) << "joined, not canonicalized";
  }
}

TEST_F(LocalPathTest, RefusesTraversalAndEscapes) {
  const char* traversal = "Use a relative path without parent traversal";
  struct Case {
    const char* relative;
    const char* error;
  };
  // Empty, absolute and any ".." component get the traversal message, even "a/../b", which would
  // stay inside.
  const Case cases[] = {
      {"", traversal},
      {"/etc/hosts", traversal},
      {"a/../b", traversal},
      {"..", traversal},
      {"build/..", traversal},
      {"link/x", "Path escapes the working directory"},
      {"link", "Path escapes the working directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(local_path(base_, c.relative)), c.error) << c.relative;
}

TEST_F(LocalPathTest, NoExistingAncestorIsAnInvalidPath) {
  // Only a relative base can run out of parents without meeting one that exists.
  fs::path missing = "torvane-missing-base-" + std::to_string(::getpid()) + "/inner";
  // The pid keeps this relative name from matching a folder left by another run.
  EXPECT_EQ(error_of(local_path(missing, "x")), "Invalid path");
}

}  // namespace
}  // namespace torvane::execution
