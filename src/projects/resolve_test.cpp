/*
 * Tests resolve with a temporary folder as home. HOME and USERPROFILE are set through
 * ScopedVariable, so each test restores the environment it changed. The cases cover the tilde
 * forms, the fallback order, a missing home, links, missing and empty paths, an embedded NUL and
 * relative paths.
 */
#include "projects/resolve.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

// Sets (or unsets) an environment variable for one test, restoring it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, since getenv's pointer need not stay
    // valid once the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ResolveTest : public ::testing::Test {
 protected:
  TemporaryDirectory home;
};

TEST_F(ResolveTest, TildeNamesTheHomeFolder) {
  home.dir("code/app");
  const ScopedVariable variable("HOME", home.path());
  EXPECT_EQ(resolve("~"), home.path());
  EXPECT_EQ(resolve("~/"), home.path());
  EXPECT_EQ(resolve("~/code/app"), home.path("code/app"));
  // realpath removes repeated slashes, "." and the trailing slash, so this still equals
  // home.path("code/app").
  EXPECT_EQ(resolve("~//code/./app/"), home.path("code/app"));
}

TEST_F(ResolveTest, UserProfileStandsInForAMissingHome) {
  const ScopedVariable no_home("HOME", std::nullopt);
  const ScopedVariable profile("USERPROFILE", home.path());
  EXPECT_EQ(resolve("~"), home.path());
}

TEST_F(ResolveTest, NonUnicodeHomeCountsAsMissing) {
  // HOME is set but holds a byte that is not valid UTF-8, so it is ignored and USERPROFILE is
  // used.
  const ScopedVariable bad_home("HOME", std::string("/tmp/\xff"));
  const ScopedVariable profile("USERPROFILE", home.path());
  EXPECT_EQ(resolve("~"), home.path());
}

TEST_F(ResolveTest, NoHomeFolderFails) {
  const ScopedVariable no_home("HOME", std::nullopt);
  const ScopedVariable no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(resolve("~"), fail("Home directory unavailable"));
  EXPECT_EQ(resolve("~/x"), fail("Home directory unavailable"));
  // Not the home shorthand: taken as written, so it is simply missing.
  EXPECT_EQ(resolve("~nobody-here/x"), fail("Cannot access directory: No such file or directory (os error 2)"));
}

TEST_F(ResolveTest, LinksAreResolvedAndMissingPathsFail) {
  home.dir("real");
  home.link("alias", home.path("real"));
  EXPECT_EQ(resolve(home.path("alias")), home.path("real"));
  EXPECT_EQ(resolve(home.path("missing")),
            fail("Cannot access directory: No such file or directory (os error 2)"));
  EXPECT_EQ(resolve(""), fail("Cannot access directory: No such file or directory (os error 2)"));
  // The length argument keeps a real NUL inside the string, which a plain literal would end at.
  EXPECT_EQ(resolve(home.path("real") + std::string("\0x", 2)),
            fail("Cannot access directory: Invalid argument (os error 22)"));
}

TEST_F(ResolveTest, RelativePathsStartAtTheWorkingDirectory) {
  home.dir("sub");
  // getcwd with a null buffer allocates, hence the free; the directory is restored before the
  // result is checked.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(home.path().c_str()), 0);
  const Result<std::string> resolved = resolve("sub");
  ASSERT_EQ(chdir(old), 0);
  std::free(old);
  EXPECT_EQ(resolved, home.path("sub"));
}

}  // namespace
}  // namespace torvane::projects
