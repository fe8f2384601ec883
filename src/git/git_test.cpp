#include "git/git.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::git {
namespace {

using support::testing::TemporaryDirectory;
using support::testing::write_file;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Git configuration of the user and the system stays out of every fixture
// and every probe.
class GitProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }

  // Runs fixture git in `cwd`; the test fails when it does.
  static std::string run(const std::string& cwd, std::vector<std::string> args) {
    support::CaptureOptions options;
    options.cwd = cwd;
    auto result = support::capture("git", args, options);
    EXPECT_TRUE(result && result->status.success()) << cwd << ": git " << args.front();
    std::string output = result ? result->output : "";
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  static void init(const std::string& path) {
    std::filesystem::create_directories(path);
    run(path, {"init", "-q", "-b", "main"});
    run(path, {"config", "user.name", "Fixture"});
    run(path, {"config", "user.email", "fixture@example.com"});
  }

  static void commit(const std::string& path, const std::string& file, const std::string& message) {
    write_file(path + "/" + file, message + "\n");
    run(path, {"add", file});
    run(path, {"commit", "-q", "-m", message});
  }

  TemporaryDirectory root_;
};

TEST_F(GitProbe, AFolderOutsideAnyRepositoryIsEmpty) {
  EXPECT_EQ(inspect(root_.path()), models::GitInfo{});
  EXPECT_EQ(git(root_.path(), {"rev-parse", "HEAD"}), "");
  EXPECT_EQ(inspect(root_.path() + "/missing"), models::GitInfo{});
}

TEST_F(GitProbe, AnUnbornBranchHasNoCommit) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  write_file(repo + "/a.txt", "a\n");
  write_file(repo + "/b.txt", "b\n");
  // rev-parse prints "HEAD" here but fails: the exit status decides.
  models::GitInfo expected;
  expected.branch = "main";
  expected.changes = 2;
  EXPECT_EQ(inspect(repo), expected);
}

TEST_F(GitProbe, ACommitWithoutUpstream) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "First commit");
  commit(repo, "b.txt", "Second commit");
  write_file(repo + "/a.txt", "changed\n");
  write_file(repo + "/new.txt", "new\n");
  write_file(repo + "/other.txt", "new\n");

  models::GitInfo info = inspect(repo);
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.commit, run(repo, {"rev-parse", "HEAD"}));
  EXPECT_EQ(info.commit.size(), 40u);
  EXPECT_EQ(info.message, "Second commit");
  EXPECT_EQ(info.changes, 3u);
  EXPECT_EQ(info.ahead, 0u);
  EXPECT_EQ(info.behind, 0u);
  EXPECT_EQ(info.remote, "");

  // A detached HEAD has no branch.
  run(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(inspect(repo).branch, "");
}

TEST_F(GitProbe, CountsAheadAndBehindItsUpstream) {
  const std::string upstream = root_.path() + "/upstream";
  init(upstream);
  commit(upstream, "base.txt", "base");
  const std::string clone = root_.path() + "/clone";
  run(root_.path(), {"clone", "-q", upstream, clone});
  run(clone, {"config", "user.name", "Fixture"});
  run(clone, {"config", "user.email", "fixture@example.com"});
  for (int i = 0; i < 2; ++i) commit(clone, "mine.txt", fmt::format("mine {}", i));
  for (int i = 0; i < 5; ++i) commit(upstream, "theirs.txt", fmt::format("theirs {}", i));
  run(clone, {"fetch", "-q"});
  run(clone, {"remote", "set-url", "origin", "https://me:secret@example.com/team/app.git?x=1#top"});

  models::GitInfo info = inspect(clone);
  EXPECT_EQ(info.ahead, 2u);
  EXPECT_EQ(info.behind, 5u);
  EXPECT_EQ(info.changes, 0u);
  EXPECT_EQ(info.message, "mine 1");
  EXPECT_EQ(info.remote, "https://example.com/team/app");
}

TEST_F(GitProbe, SwitchesOffTheRepositorysFilters) {
  const std::string repo = root_.path() + "/repo";
  const std::string marker = root_.path() + "/filter-ran";
  const std::string filter = root_.path() + "/filter.sh";
  write_file(filter, "#!/bin/sh\ntouch '" + marker + "'\ncat\n", 0755);
  init(repo);
  commit(repo, "data.txt", "one");
  commit(repo, ".gitattributes", "* filter=marker");
  for (const char* entry : {"clean", "smudge", "process"}) {
    run(repo, {"config", std::string("filter.marker.") + entry, filter});
  }
  run(repo, {"config", "filter.marker.required", "true"});
  run(repo, {"config", "filter.other.clean", filter});
  write_file(repo + "/data.txt", "two\n");

  // The fixture is sound: plain git runs the filter (and fails, since the
  // script does not speak the process protocol).
  support::CaptureOptions options;
  options.cwd = repo;
  support::capture("git", {"status", "--porcelain"}, options);
  ASSERT_TRUE(exists(marker));
  std::filesystem::remove(marker);

  models::GitInfo info = inspect(repo);
  EXPECT_EQ(info.changes, 1u);
  EXPECT_EQ(info.message, "* filter=marker");
  EXPECT_FALSE(exists(marker));
}

TEST_F(GitProbe, PassesOneOverridePerFilterEntryAheadOfTheFixedOptions) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  run(repo, {"config", "filter.lfs.clean", "x"});
  run(repo, {"config", "filter.lfs.required", "true"});
  run(repo, {"config", "filter.lfs.smudge", "x"});
  run(repo, {"config", "filter.b.process", "x"});
  run(repo, {"config", "filter.b.other", "x"});  // not a command entry

  // A git that logs its arguments, ahead of the real one on PATH.
  const std::string bin = root_.path() + "/bin";
  const std::string log = root_.path() + "/arguments";
  const std::string real = run(root_.path(), {"--exec-path"}) + "/git";
  write_file(bin + "/git",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log +
                 "'\necho -- >> '" + log + "'\nexec '" + real + "' \"$@\"\n",
             0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  std::string answer = git(repo, {"branch", "--show-current"});
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(answer, "main");

  std::ifstream in(log);
  std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged,
            "config\n--null\n--name-only\n--get-regexp\n"
            "^filter\\..*\\.(clean|smudge|process|required)$\n--\n"
            "-c\nfilter.lfs.clean=\n-c\nfilter.lfs.required=false\n-c\nfilter.lfs.smudge=\n"
            "-c\nfilter.b.process=\n"
            "-c\ncore.fsmonitor=false\n-c\ncore.hooksPath=/dev/null\n-c\nlog.showSignature=false\n"
            "branch\n--show-current\n--\n");
}

TEST_F(GitProbe, WithoutGitEverythingIsEmpty) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "a");
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (root_.path() + "/nowhere").c_str(), 1);
  models::GitInfo info = inspect(repo);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(info, models::GitInfo{});
}

TEST_F(GitProbe, ASignedHeadDoesNotRunTheSignatureProgram) {
  const std::string repo = root_.path() + "/repo";
  const std::string marker = root_.path() + "/gpg-ran";
  const std::string gpg = root_.path() + "/gpg.sh";
  write_file(gpg, "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n", 0755);
  init(repo);
  commit(repo, "a.txt", "unsigned");
  // A commit carrying a signature header, made without any signing program.
  const std::string tree = run(repo, {"rev-parse", "HEAD^{tree}"});
  const std::string object =
      "tree " + tree + "\n"
      "author Fixture <fixture@example.com> 1700000000 +0000\n"
      "committer Fixture <fixture@example.com> 1700000000 +0000\n"
      "gpgsig -----BEGIN PGP SIGNATURE-----\n"
      " \n"
      " iQEzBAABCAAdFiEEAAAAAAAAAAAAAAAAAAAAAAAAAAAFAmVVVVUACgkQAAAAAAAA\n"
      " -----END PGP SIGNATURE-----\n"
      "\n"
      "Signed subject\n";
  write_file(root_.path() + "/commit.txt", object);
  const std::string signed_commit =
      run(repo, {"hash-object", "-t", "commit", "-w", root_.path() + "/commit.txt"});
  run(repo, {"update-ref", "HEAD", signed_commit});
  run(repo, {"config", "log.showSignature", "true"});
  run(repo, {"config", "gpg.program", gpg});

  // The fixture is sound: plain git log runs the program.
  run(repo, {"log", "-1", "--format=%s"});
  ASSERT_TRUE(exists(marker));
  std::filesystem::remove(marker);

  models::GitInfo info = inspect(repo);
  EXPECT_EQ(info.message, "Signed subject");
  EXPECT_EQ(info.commit, signed_commit);
  EXPECT_FALSE(exists(marker));
}

TEST_F(GitProbe, ADirtySubmoduleIsNotLookedInto) {
  const std::string library = root_.path() + "/library";
  init(library);
  commit(library, "lib.txt", "library");
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "app.txt", "app");
  run(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"});
  run(repo, {"commit", "-q", "-m", "Add the library"});
  run(repo + "/lib", {"config", "user.name", "Fixture"});
  run(repo + "/lib", {"config", "user.email", "fixture@example.com"});

  // The submodule's own configuration names a clean filter for every file.
  const std::string marker = root_.path() + "/clean-ran";
  const std::string filter = root_.path() + "/clean.sh";
  write_file(filter, "#!/bin/sh\ntouch '" + marker + "'\ncat\n", 0755);
  const std::string module = repo + "/.git/modules/lib";
  run(repo + "/lib", {"config", "filter.sub.clean", filter});
  write_file(module + "/info/attributes", "* filter=sub\n");
  // Same size, new content: only the filtered content can tell.
  write_file(repo + "/lib/lib.txt", "LIBRARY\n");

  // The fixture is sound: plain git status runs it inside the submodule.
  run(repo, {"status", "--porcelain"});
  ASSERT_TRUE(exists(marker));
  std::filesystem::remove(marker);

  models::GitInfo info = inspect(repo);
  EXPECT_EQ(info.changes, 0u);
  EXPECT_EQ(info.message, "Add the library");
  EXPECT_FALSE(exists(marker));

  // A submodule moved to another commit still counts as a change.
  commit(repo + "/lib", "lib.txt", "moved");  // runs the filter itself
  std::filesystem::remove(marker);
  EXPECT_EQ(inspect(repo).changes, 1u);
  EXPECT_FALSE(exists(marker));
}

struct RemoteCase {
  std::string remote;
  std::string safe;
};

TEST(SafeRemote, KeepsOnlyCredentialFreeWebAddresses) {
  const RemoteCase cases[] = {
      {"git@github.com:team/app.git", "https://github.com/team/app"},
      {"git@github.com:team/app.git.git", "https://github.com/team/app"},
      {"git@github.com:team/app", "https://github.com/team/app"},
      {"https://me:secret@example.com/team/app.git?token=1#readme", "https://example.com/team/app"},
      {"https://me@example.com/team/app.git", "https://example.com/team/app"},
      {"http://example.com/team/app.git", "http://example.com/team/app"},
      {"HTTPS://Example.COM", "https://example.com/"},
      {"https://example.com/app.git/", "https://example.com/app.git/"},
      {"https://example.com:443/app", "https://example.com/app"},
      {"https://example.com:8443/app", "https://example.com:8443/app"},
      {"ssh://git@example.com/team/app.git", ""},
      {"file:///srv/git/app.git", ""},
      {"/srv/git/app.git", ""},
      {"../app", ""},
      {"git@gitlab.example.com:team/app.git", ""},
      {"", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_remote(c.remote), c.safe) << c.remote;
}

}  // namespace
}  // namespace torvane::git
