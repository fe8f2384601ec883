/*
 * Checks locate.cpp against real files in temporary directories: the search order for the
 * executable, skipping of relative environment paths, each helper layout and its depth limit,
 * refusal of helpers others could change, and shell selection.
 */
#include "harborwick/locate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harborwick/fake_companion_test_support.hpp"

namespace torvane::harborwick {
namespace {

using testing::FakeInstallation;
using testing::TemporaryDirectory;
using testing::write_file;

TEST(LocateExecutable, PrefersTheProbedExecutableThenSearches) {
  FakeInstallation installed;
  TemporaryDirectory other;
  const std::string second = other.path() + "/harborwick";
  write_file(second, "#!/bin/sh\n", 0755);
  const std::string not_executable = other.path() + "/plain";
  write_file(not_executable, "", 0644);

  // The relative entry is ignored, and other's harborwick comes before the installation's bin
  // because it is listed earlier.
  SearchEnvironment through_path{std::nullopt, std::nullopt,
                                 "relative:" + other.path() + ":" + installed.prefix() + "/bin",
                                 std::nullopt};
  EXPECT_EQ(locate_executable(installed.executable(), through_path), installed.executable());
  EXPECT_EQ(locate_executable(std::nullopt, through_path), second);
  // A probed path that is no executable file falls back to the search.
  EXPECT_EQ(locate_executable(not_executable, through_path), second);

  // PATH points at other, so whenever HARBORWICK_BIN fails the result is second.
  SearchEnvironment by_variable{installed.executable(), std::nullopt, other.path(), std::nullopt};
  EXPECT_EQ(locate_executable(std::nullopt, by_variable), installed.executable());
  // Without execute bits HARBORWICK_BIN is passed over.
  by_variable.harborwick_bin = not_executable;
  EXPECT_EQ(locate_executable(std::nullopt, by_variable), second);

  // The bundle under HOME.
  TemporaryDirectory home;
  const std::string bundled = home.path() + "/Applications/Harborwick.app/Contents/MacOS/harborwick";
  write_file(bundled, "#!/bin/sh\n", 0755);
  // The bundle under HOME comes before the PATH search, which would otherwise give second.
  EXPECT_EQ(locate_executable(std::nullopt, {std::nullopt, home.path(), other.path(), std::nullopt}),
            bundled);

  // This expects no bundle at /Applications on the test machine.
  EXPECT_FALSE(locate_executable(std::nullopt, {}));
}

TEST(LocateExecutable, SkipsRelativeEnvironmentPaths) {
  TemporaryDirectory folder;
  write_file(folder.path() + "/bin/harborwick", "#!/bin/sh\n", 0755);
  // The working directory is switched so that relative values would resolve to the file written
  // above, and it is restored before asserting.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  // HARBORWICK_BIN, HOME and each PATH entry are all relative, including the empty entry between
  // the colons.
  auto found = locate_executable(std::nullopt, {"bin/harborwick", ".", "bin::.", std::nullopt});
  std::filesystem::current_path(previous);
  EXPECT_FALSE(found);
}

TEST(FindShellScript, FindsTheHelperInEachLayout) {
  FakeInstallation shared;
  EXPECT_EQ(find_shell_script(shared.executable()), shared.helper());

  TemporaryDirectory bundle_root;
  const std::string contents = bundle_root.path() + "/Harborwick.app/Contents";
  write_file(contents + "/MacOS/harborwick", "", 0755);
  write_file(contents + "/Resources/shell/harborwick.sh", "", 0644);
  // For a bundle the prefix is Contents, so the Resources layout matches.
  EXPECT_EQ(find_shell_script(contents + "/MacOS/harborwick"),
            contents + "/Resources/shell/harborwick.sh");

  TemporaryDirectory lib_root;
  write_file(lib_root.path() + "/bin/harborwick", "", 0755);
  write_file(lib_root.path() + "/lib/harborwick/shell/harborwick.sh", "", 0644);
  EXPECT_EQ(find_shell_script(lib_root.path() + "/bin/harborwick"),
            lib_root.path() + "/lib/harborwick/shell/harborwick.sh");

  // shell/ in a folder above the executable, up to six folders up.
  TemporaryDirectory deep;
  const std::string near = deep.path() + "/a/b/c/d/e";
  write_file(near + "/harborwick", "", 0755);
  write_file(deep.path() + "/a/b/shell/harborwick.sh", "", 0644);
  EXPECT_EQ(find_shell_script(near + "/harborwick"), deep.path() + "/a/b/shell/harborwick.sh");
  // From h the six folders are h, g, f, e, d and c, so a/b/shell is never reached.
  write_file(deep.path() + "/a/b/c/d/e/f/g/h/harborwick", "", 0755);
  EXPECT_FALSE(find_shell_script(deep.path() + "/a/b/c/d/e/f/g/h/harborwick"));

  // A missing executable still yields candidate paths, but none of them exist.
  EXPECT_FALSE(find_shell_script(deep.path() + "/nothing/here"));
}

TEST(FindShellScript, RefusesAHelperOthersCouldChange) {
  {
    FakeInstallation installed;
    ::chmod(installed.helper().c_str(), 0664);
    // A group-writable helper is rejected.
    EXPECT_FALSE(find_shell_script(installed.executable()));
  }
  {
    FakeInstallation installed;
    const std::string folder = installed.prefix() + "/share/harborwick/shell";
    ::chmod(folder.c_str(), 0777);
    // A folder open to everyone is rejected even though the helper file itself passes.
    EXPECT_FALSE(find_shell_script(installed.executable()));
  }
  {
    // A link from a trusted folder to a helper in an open one.
    FakeInstallation installed;
    TemporaryDirectory open;
    ::chmod(open.path().c_str(), 0777);
    const std::string elsewhere = open.path() + "/harborwick.sh";
    write_file(elsewhere, "", 0644);
    ::unlink(installed.helper().c_str());
    ASSERT_EQ(::symlink(elsewhere.c_str(), installed.helper().c_str()), 0);
    // The link's folder passes, but the target's 0777 folder fails the check.
    EXPECT_FALSE(find_shell_script(installed.executable()));
  }
  {
    FakeInstallation installed;
    // Any uid that differs from the file's owner and from root.
    const uid_t stranger = ::geteuid() == 0 ? 4242 : ::geteuid() + 1;
    // Owned by this user (or root) it is accepted; for anyone else it is not.
    EXPECT_EQ(find_shell_script(installed.executable(), ::geteuid()), installed.helper());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(installed.helper().c_str(), 4242, 4242), 0);
      // Root can give the file away; it then passes for its new owner and fails for 4343, which is
      // neither the owner nor 0.
      EXPECT_EQ(find_shell_script(installed.executable(), 4242), installed.helper());
      EXPECT_FALSE(find_shell_script(installed.executable(), 4343));
    } else {
      EXPECT_FALSE(find_shell_script(installed.executable(), stranger));
    }
  }
}

TEST(CompatibleShell, TakesBashOrZshOnly) {
  TemporaryDirectory folder;
  write_file(folder.path() + "/zsh", "", 0755);
  write_file(folder.path() + "/bash-5.2", "", 0755);
  EXPECT_TRUE(is_supported_shell(folder.path() + "/zsh"));
  EXPECT_FALSE(is_supported_shell(folder.path() + "/bash-5.2"));
  EXPECT_FALSE(is_supported_shell("/bin/sh"));
  // A folder is not a regular file.
  EXPECT_FALSE(is_supported_shell(folder.path()));
  EXPECT_FALSE(is_supported_shell(folder.path() + "/missing/bash"));

  EXPECT_EQ(compatible_shell({std::nullopt, std::nullopt, std::nullopt, folder.path() + "/zsh"}),
            folder.path() + "/zsh");
  // /bin/sh, a relative SHELL and no SHELL fall back to the fixed places.
  std::optional<std::string> fixed;
  // The expected fallback is worked out with the same order as compatible_shell, so the test holds
  // on machines with or without these shells.
  for (const char* candidate : {"/bin/zsh", "/bin/bash", "/usr/bin/bash"}) {
    if (!fixed && is_supported_shell(candidate)) fixed = candidate;
  }
  for (std::optional<std::string> shell :
       {std::optional<std::string>("/bin/sh"), std::optional<std::string>("zsh"),
        std::optional<std::string>()}) {
    // /bin/sh has the wrong name, "zsh" is relative, and none is unset, so all three reach the
    // fixed places.
    EXPECT_EQ(compatible_shell({std::nullopt, std::nullopt, std::nullopt, shell}), fixed);
  }
}

}  // namespace
}  // namespace torvane::harborwick
