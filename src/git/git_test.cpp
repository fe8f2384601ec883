#include "git/git.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/text.hpp"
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

// The stored remote keeps only a web address; the origin itself is there
// whatever its address, as fetch and pull see it.
TEST_F(GitProbe, AnOriginWithoutAWebAddressIsStillAnOrigin) {
  struct Case {
    const char* origin;  // none: no remote at all
    const char* remote;
    bool has_origin;
  };
  const Case cases[] = {
      {nullptr, "", false},
      {"https://example.com/team/app.git", "https://example.com/team/app", true},
      {"/srv/git/app.git", "", true},
      {"../upstream", "", true},
      {"file:///srv/git/app.git", "", true},
      {"ssh://git@example.com/team/app.git", "", true},
      {"git@gitlab.example.com:team/app.git", "", true},
  };
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "First commit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin ? c.origin : "no origin");
    if (c.origin) run(repo, {"remote", "add", "origin", c.origin});
    const State state = inspect_state(repo);
    EXPECT_EQ(state.info, inspect(repo));
    EXPECT_EQ(state.info.remote, c.remote);
    EXPECT_EQ(state.origin, c.has_origin);
    if (c.origin) run(repo, {"remote", "remove", "origin"});
  }
  EXPECT_EQ(inspect_state(root_.path()).origin, false);  // outside any repository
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

TEST_F(GitProbe, PassesOneOverridePerFilterEntryThroughTheEnvironment) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  run(repo, {"config", "filter.lfs.clean", "x"});
  run(repo, {"config", "filter.lfs.required", "true"});
  run(repo, {"config", "filter.lfs.smudge", "x"});
  run(repo, {"config", "filter.a=b.process", "x"});
  run(repo, {"config", "filter.b.other", "x"});  // not a command entry

  // A git that logs its arguments and the configuration entries of its
  // environment, ahead of the real one on PATH.
  const std::string bin = root_.path() + "/bin";
  const std::string log = root_.path() + "/arguments";
  const std::string real = run(root_.path(), {"--exec-path"}) + "/git";
  write_file(bin + "/git",
             "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
             "env | grep -E '^GIT_(CONFIG_(COUNT|KEY_|VALUE_)|OPTIONAL_LOCKS)' | sort\n"
             "echo --; } >> '" + log + "'\nexec '" + real + "' \"$@\"\n",
             0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  // An entry the application's own environment sets is kept.
  ::setenv("GIT_CONFIG_COUNT", "1", 1);
  ::setenv("GIT_CONFIG_KEY_0", "core.abbrev", 1);
  ::setenv("GIT_CONFIG_VALUE_0", "12", 1);
  std::string answer = git(repo, {"branch", "--show-current"});
  std::string abbrev = git(repo, {"config", "core.abbrev"});
  ::setenv("PATH", path.c_str(), 1);
  for (const char* name : {"GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0"}) {
    ::unsetenv(name);
  }
  EXPECT_EQ(answer, "main");
  EXPECT_EQ(abbrev, "12");

  std::ifstream in(log);
  std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string listing =
      "config\n--null\n--name-only\n--get-regexp\n"
      "^filter\\..*\\.(clean|smudge|process|required)$\n"
      "GIT_CONFIG_COUNT=1\nGIT_CONFIG_KEY_0=core.abbrev\nGIT_CONFIG_VALUE_0=12\n--\n";
  const std::string environment =
      "GIT_CONFIG_COUNT=5\nGIT_CONFIG_KEY_0=core.abbrev\nGIT_CONFIG_KEY_1=filter.lfs.clean\n"
      "GIT_CONFIG_KEY_2=filter.lfs.required\nGIT_CONFIG_KEY_3=filter.lfs.smudge\n"
      "GIT_CONFIG_KEY_4=filter.a=b.process\n"
      "GIT_CONFIG_VALUE_0=12\nGIT_CONFIG_VALUE_1=\nGIT_CONFIG_VALUE_2=false\n"
      "GIT_CONFIG_VALUE_3=\nGIT_CONFIG_VALUE_4=\nGIT_OPTIONAL_LOCKS=0\n";
  const std::string fixed =
      "-c\ncore.fsmonitor=false\n-c\ncore.hooksPath=/dev/null\n-c\nlog.showSignature=false\n";
  EXPECT_EQ(logged, listing + fixed + "branch\n--show-current\n" + environment + "--\n" + listing +
                        fixed + "config\ncore.abbrev\n" + environment + "--\n");
}

// Each fixture makes plain `git status` run a program; the probes run none.
TEST_F(GitProbe, NoConfiguredProgramRuns) {
  struct Case {
    const char* name;
    const char* attributes;  // committed .gitattributes, or none
    std::function<void(const std::string& repo, const std::string& program)> configure;
  };
  const Case cases[] = {
      {"a driver whose name holds =", "* filter=a=b",
       [](const std::string& repo, const std::string& program) {
         run(repo, {"config", "filter.a=b.clean", program});
         run(repo, {"config", "filter.a=b.required", "true"});
       }},
      {"a driver from an included file", "* filter=included",
       [](const std::string& repo, const std::string& program) {
         write_file(repo + "/.git/extra.config", "[filter \"included\"]\n\tclean = " + program + "\n");
         run(repo, {"config", "include.path", "extra.config"});
       }},
      {"a driver from the worktree configuration", "* filter=worktree",
       [](const std::string& repo, const std::string& program) {
         run(repo, {"config", "extensions.worktreeConfig", "true"});
         run(repo, {"config", "--worktree", "filter.worktree.clean", program});
       }},
      {"a file-system monitor", nullptr,
       [](const std::string& repo, const std::string& program) {
         run(repo, {"config", "core.fsmonitor", program});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const std::string repo = root.path() + "/repo";
    const std::string marker = root.path() + "/program-ran";
    const std::string program = root.path() + "/program.sh";
    write_file(program, "#!/bin/sh\ntouch '" + marker + "'\ncat\n", 0755);
    init(repo);
    commit(repo, "data.txt", "one");
    if (c.attributes) commit(repo, ".gitattributes", c.attributes);
    c.configure(repo, program);
    write_file(repo + "/data.txt", "two\n");

    // The fixture is sound: plain git runs the program.
    support::CaptureOptions options;
    options.cwd = repo;
    support::capture("git", {"status", "--porcelain"}, options);
    ASSERT_TRUE(exists(marker));
    std::filesystem::remove(marker);

    models::GitInfo info = inspect(repo);
    EXPECT_EQ(info.changes, 1u);
    EXPECT_EQ(info.branch, "main");
    EXPECT_FALSE(exists(marker));

    // Nor as a refresh probes with the watch, which also asks git what it
    // ignores there.
    auto watch = make_change_watch();
    HeadSubject known;
    watch->arm(repo);
    Inspection watched = inspect_for_refresh(repo, known, kProbeLimit, watch.get());
    ASSERT_TRUE(watched.info);
    EXPECT_EQ(*watched.info, info);
    EXPECT_FALSE(watch->tree_to_list(repo)) << "the working tree was not listed";
    EXPECT_FALSE(exists(marker));
  }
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

// An empty or relative PATH entry would be read inside the project folder
// the probe runs in; only absolute entries are searched.
TEST_F(GitProbe, RunsNoGitOfTheProjectsOwn) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "first");
  const std::string marker = root_.path() + "/own-git-ran";
  write_file(repo + "/git", "#!/bin/sh\ntouch '" + marker + "'\necho main\n", 0755);
  const std::string path = std::getenv("PATH");
  for (const char* search : {":/usr/bin:/bin", ".:/usr/bin", "/usr/bin:", "./:/bin"}) {
    ::setenv("PATH", search, 1);
    models::GitInfo info = inspect(repo);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(info.message, "first") << search;
    EXPECT_EQ(info.changes, 1u) << search;  // the fake git itself is untracked
    EXPECT_FALSE(exists(marker)) << search;
  }
  // No absolute entry holds git: as when git is missing.
  ::setenv("PATH", ".", 1);
  models::GitInfo info = inspect(repo);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(info, models::GitInfo{});
  EXPECT_FALSE(exists(marker));
}

// Git blocks on opening a FIFO that never gets a writer; the probe's
// deadline kills it and the folder answers as one where git fails.
TEST_F(GitProbe, AFifoInsideGitEndsAtTheDeadline) {
  for (const char* name : {"HEAD", "config", "index"}) {
    SCOPED_TRACE(name);
    TemporaryDirectory root;
    const std::string repo = root.path() + "/repo";
    init(repo);
    commit(repo, "a.txt", "first");
    const std::string file = repo + "/.git/" + name;
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(inspect(repo, std::chrono::milliseconds(300)), models::GitInfo{});
    EXPECT_EQ(git(repo, {"status", "--porcelain"},
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(300)),
              "");
    // Generous: only a probe without a deadline would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

// The state as six separate probes read it, each field from its own
// command: what one status and its headers must answer alike.
models::GitInfo probed_one_by_one(const std::string& path) {
  models::GitInfo info;
  const std::string status = git(path, {"status", "--porcelain", "--ignore-submodules=dirty"});
  if (!status.empty()) info.changes = 1 + std::count(status.begin(), status.end(), '\n');
  const std::string counts = git(path, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
  auto words = support::split_whitespace(counts);
  if (words.size() > 0) info.ahead = std::stoull(std::string(words[0]));
  if (words.size() > 1) info.behind = std::stoull(std::string(words[1]));
  info.branch = git(path, {"branch", "--show-current"});
  info.commit = git(path, {"rev-parse", "HEAD"});
  info.message = git(path, {"log", "-1", "--format=%s"});
  info.remote = safe_remote(git(path, {"remote", "get-url", "origin"}));
  return info;
}

TEST_F(GitProbe, OneStatusAnswersAsTheSeparateProbesDo) {
  struct Case {
    const char* name;
    // Makes the folder to probe inside `root`; answers its path.
    std::function<std::string(const std::string& root)> make;
    const char* remote;  // what the fixture's remote reads as: the fixture is sound
  };
  const auto with_commits = [](const std::string& root) {
    const std::string repo = root + "/repo";
    init(repo);
    commit(repo, "a.txt", "First commit");
    commit(repo, "b.txt", "Second commit");
    return repo;
  };
  const auto clone_of = [](const std::string& root) {
    const std::string upstream = root + "/upstream";
    init(upstream);
    commit(upstream, "base.txt", "base");
    const std::string clone = root + "/clone";
    run(root, {"clone", "-q", upstream, clone});
    run(clone, {"config", "user.name", "Fixture"});
    run(clone, {"config", "user.email", "fixture@example.com"});
    return clone;
  };
  const Case cases[] = {
      {"a folder outside any repository", [](const std::string& root) { return root; }, ""},
      {"an unborn branch with untracked files",
       [](const std::string& root) {
         init(root + "/repo");
         write_file(root + "/repo/a.txt", "a\n");
         write_file(root + "/repo/b c.txt", "b\n");
         return root + "/repo";
       },
       ""},
      {"modified, staged, renamed, deleted and untracked paths",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         commit(repo, "c.txt", "Third");
         write_file(repo + "/a.txt", "changed\n");
         run(repo, {"mv", "b.txt", "renamed.txt"});
         std::filesystem::remove(repo + "/c.txt");
         write_file(repo + "/new\nline.txt", "new\n");
         write_file(repo + "/staged.txt", "s\n");
         run(repo, {"add", "staged.txt"});
         return repo;
       },
       ""},
      {"a detached HEAD",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"checkout", "-q", "--detach", "HEAD~1"});
         return repo;
       },
       ""},
      {"a branch named as status names a detached HEAD",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"checkout", "-q", "-b", "(detached)"});
         return repo;
       },
       ""},
      {"ahead of and behind its upstream",
       [&](const std::string& root) {
         const std::string clone = clone_of(root);
         for (int i = 0; i < 2; ++i) commit(clone, "mine.txt", fmt::format("mine {}", i));
         for (int i = 0; i < 3; ++i) commit(root + "/upstream", "theirs.txt", fmt::format("theirs {}", i));
         run(clone, {"fetch", "-q"});
         run(clone, {"remote", "set-url", "origin", "https://me:secret@example.com/team/app.git"});
         return clone;
       },
       "https://example.com/team/app"},
      {"an upstream that is gone",
       [&](const std::string& root) {
         const std::string clone = clone_of(root);
         run(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
         return clone;
       },
       ""},
      {"a merge conflict",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"checkout", "-q", "-b", "side"});
         commit(repo, "a.txt", "side change");
         run(repo, {"checkout", "-q", "main"});
         commit(repo, "a.txt", "main change");
         support::CaptureOptions options;
         options.cwd = repo;
         support::capture("git", {"merge", "-q", "side"}, options);  // fails: the conflict
         return repo;
       },
       ""},
      {"a bare repository, where status cannot run",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(root, {"clone", "-q", "--bare", repo, root + "/bare.git"});
         return root + "/bare.git";
       },
       ""},
      // What `remote get-url origin` prints, which the listing answers for
      // where it can tell.
      {"two URLs of the remote",
       [&](const std::string& root) {
         const std::string clone = clone_of(root);
         run(clone, {"remote", "set-url", "origin", "https://example.com/first.git"});
         run(clone, {"config", "--add", "remote.origin.url", "https://example.com/second.git"});
         return clone;
       },
       "https://example.com/first"},
      {"a URL rewritten by an insteadOf rule",
       [&](const std::string& root) {
         const std::string clone = clone_of(root);
         run(clone, {"remote", "set-url", "origin", "ex:team/app.git"});
         run(clone, {"config", "url.https://example.com/.insteadOf", "ex:"});
         return clone;
       },
       "https://example.com/team/app"},
      {"a URL for pushing only rewritten",
       [&](const std::string& root) {
         const std::string clone = clone_of(root);
         run(clone, {"remote", "set-url", "origin", "https://example.com/team/app.git"});
         run(clone, {"config", "url.https://mirror.example.com/.pushInsteadOf", "https://example.com/"});
         return clone;
       },
       "https://example.com/team/app"},
      {"an empty URL",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"config", "remote.origin.url", ""});
         return repo;
       },
       ""},
      {"a URL holding a newline and blanks",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"config", "remote.origin.url", " https://example.com/a\nb.git\t"});
         return repo;
       },
       "https://example.com/ab"},
      {"a URL key without a value",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         std::ofstream(repo + "/.git/config", std::ios::app) << "[remote \"origin\"]\n\turl\n";
         return repo;
       },
       ""},
      {"a remote named only by its fetch rule",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
         return repo;
       },
       ""},
      {"a remote whose name begins with origin.",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"config", "remote.origin.x.url", "https://example.com/other"});
         return repo;
       },
       ""},
      {"a remote from the user's configuration only",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(root + "/global", "[remote \"origin\"]\n\turl = https://example.com/global\n");
         ::setenv("GIT_CONFIG_GLOBAL", (root + "/global").c_str(), 1);
         return repo;
       },
       ""},
      {"the user's URL for a remote the repository names",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         run(repo, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
         write_file(root + "/global", "[remote \"origin\"]\n\turl = https://example.com/global\n");
         ::setenv("GIT_CONFIG_GLOBAL", (root + "/global").c_str(), 1);
         return repo;
       },
       "https://example.com/global"},
      {"a remote from an included file",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(repo + "/.git/extra", "[remote \"origin\"]\n\turl = https://example.com/included\n");
         run(repo, {"config", "include.path", "extra"});
         return repo;
       },
       "https://example.com/included"},
      {"a remote given by the legacy remotes file",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(repo + "/.git/remotes/origin", "URL: https://example.com/remotes-file.git\n");
         return repo;
       },
       "https://example.com/remotes-file"},
      {"a remote given by the legacy branches file",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(repo + "/.git/branches/origin", "https://example.com/branches-file.git\n");
         return repo;
       },
       "https://example.com/branches-file"},
      {"a folder inside the worktree",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(repo + "/.git/remotes/origin", "URL: https://example.com/from-below.git\n");
         std::filesystem::create_directories(repo + "/sub/deeper");
         return repo + "/sub/deeper";
       },
       "https://example.com/from-below"},
      {"a linked worktree, whose remote files are the main repository's",
       [&](const std::string& root) {
         const std::string repo = with_commits(root);
         write_file(repo + "/.git/remotes/origin", "URL: https://example.com/shared.git\n");
         run(repo, {"worktree", "add", "-q", "-b", "side", root + "/linked"});
         return root + "/linked";
       },
       "https://example.com/shared"},
      {"a submodule, whose git directory lies inside its parent's",
       [&](const std::string& root) {
         const std::string library = with_commits(root);
         const std::string parent = root + "/parent";
         init(parent);
         commit(parent, "app.txt", "app");
         run(parent, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"});
         write_file(parent + "/.git/modules/lib/branches/origin", "https://example.com/module.git\n");
         run(parent + "/lib", {"config", "--unset", "remote.origin.url"});
         return parent + "/lib";
       },
       "https://example.com/module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const std::string folder = c.make(root.path());
    const models::GitInfo expected = probed_one_by_one(folder);
    EXPECT_EQ(expected.remote, c.remote);
    EXPECT_EQ(inspect(folder), expected);
    EXPECT_EQ(inspect_state(folder).origin, !git(folder, {"remote", "get-url", "origin"}).empty());
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  }
}

// A second inspection with what the first kept answers as the separate
// probes do, whatever changed in between; `changed` says whether the change
// shows in the state (the fixture is sound).
TEST_F(GitProbe, ASecondInspectionSeesEveryChange) {
  struct Case {
    const char* name;
    std::function<void(const std::string& clone, const std::string& root)> change;
    bool changed;
  };
  const auto amend = [](const std::string& clone, std::vector<std::string> more) {
    std::vector<std::string> args = {"commit", "-q", "--amend"};
    args.insert(args.end(), more.begin(), more.end());
    run(clone, args);
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, false},
      {"a new commit",
       [](const std::string& clone, const std::string&) { commit(clone, "next.txt", "Next"); }, true},
      {"an amended commit with the same parent",
       [&](const std::string& clone, const std::string&) { amend(clone, {"-m", "Reworded"}); }, true},
      {"an amended commit that keeps its subject",
       [&](const std::string& clone, const std::string&) {
         write_file(clone + "/more.txt", "more\n");
         run(clone, {"add", "more.txt"});
         amend(clone, {"--no-edit"});
       },
       true},
      {"a changed remote URL",
       [](const std::string& clone, const std::string&) {
         run(clone, {"remote", "set-url", "origin", "https://example.com/team/moved.git"});
       },
       true},
      {"an insteadOf rule added",
       [](const std::string& clone, const std::string&) {
         run(clone, {"config", "url.https://mirror.example.com/.insteadOf", "https://example.com/"});
       },
       true},
      {"the remote removed",
       [](const std::string& clone, const std::string&) { run(clone, {"remote", "remove", "origin"}); },
       true},
      {"the remote moved to the legacy remotes file",
       [](const std::string& clone, const std::string&) {
         run(clone, {"remote", "remove", "origin"});
         write_file(clone + "/.git/remotes/origin", "URL: https://example.com/legacy.git\n");
       },
       true},
      {"a new untracked file",
       [](const std::string& clone, const std::string&) { write_file(clone + "/untracked.txt", "u\n"); },
       true},
      {"a switch to another branch",
       [](const std::string& clone, const std::string&) {
         run(clone, {"checkout", "-q", "-b", "older", "HEAD~1"});
       },
       true},
      {"a switch to a new branch at the same commit",
       [](const std::string& clone, const std::string&) { run(clone, {"checkout", "-q", "-b", "same"}); },
       true},
      {"a detached HEAD at the same commit",
       [](const std::string& clone, const std::string&) { run(clone, {"checkout", "-q", "--detach"}); },
       true},
      {"new commits upstream",
       [](const std::string& clone, const std::string& root) {
         commit(root + "/upstream", "theirs.txt", "theirs");
         run(clone, {"fetch", "-q", root + "/upstream", "+refs/heads/main:refs/remotes/origin/main"});
       },
       true},
      // HEAD names the same commit, but git reads another in its place.
      {"a replacement of the HEAD commit",
       [](const std::string& clone, const std::string&) { run(clone, {"replace", "HEAD", "HEAD~1"}); },
       true},
      {"a packed replacement of the HEAD commit",
       [](const std::string& clone, const std::string&) {
         run(clone, {"replace", "HEAD", "HEAD~1"});
         run(clone, {"pack-refs", "--all"});
       },
       true},
      {"another output encoding for the subject",
       [](const std::string& clone, const std::string&) {
         run(clone, {"config", "i18n.logOutputEncoding", "ISO-8859-1"});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory root;
    const std::string upstream = root.path() + "/upstream";
    init(upstream);
    commit(upstream, "base.txt", "base");
    const std::string clone = root.path() + "/clone";
    run(root.path(), {"clone", "-q", upstream, clone});
    run(clone, {"config", "user.name", "Fixture"});
    run(clone, {"config", "user.email", "fixture@example.com"});
    run(clone, {"remote", "set-url", "origin", "https://example.com/team/app.git"});
    commit(clone, "mine.txt", "Grüße aus Köln");

    HeadSubject known;
    const models::GitInfo first = inspect(clone, known);
    EXPECT_EQ(first, probed_one_by_one(clone));
    c.change(clone, root.path());
    const models::GitInfo expected = probed_one_by_one(clone);
    EXPECT_EQ(expected != first, c.changed);
    EXPECT_EQ(inspect(clone, known), expected);
    // And once more, from what the second one kept.
    EXPECT_EQ(inspect(clone, known), expected);
  }
}

// A subject read while a replacement stood in for the commit is not kept
// for after the replacement is gone.
TEST_F(GitProbe, ASubjectReadThroughAReplacementIsNotKept) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "first");
  commit(repo, "b.txt", "second");
  run(repo, {"replace", "HEAD", "HEAD~1"});
  HeadSubject known;
  EXPECT_EQ(inspect(repo, known).message, "first");
  run(repo, {"replace", "-d", run(repo, {"rev-parse", "HEAD"})});
  EXPECT_EQ(inspect(repo, known).message, "second");
}

// A filter driver configured between two inspections is switched off in the
// second as in the first.
TEST_F(GitProbe, ASecondInspectionSwitchesOffANewFilter) {
  const std::string repo = root_.path() + "/repo";
  const std::string marker = root_.path() + "/filter-ran";
  const std::string filter = root_.path() + "/filter.sh";
  write_file(filter, "#!/bin/sh\ntouch '" + marker + "'\ncat\n", 0755);
  init(repo);
  commit(repo, "data.txt", "one");
  commit(repo, ".gitattributes", "* filter=late");
  HeadSubject known;
  EXPECT_EQ(inspect(repo, known).changes, 0u);

  run(repo, {"config", "filter.late.clean", filter});
  write_file(repo + "/data.txt", "two\n");
  support::CaptureOptions options;
  options.cwd = repo;
  support::capture("git", {"status", "--porcelain"}, options);
  ASSERT_TRUE(exists(marker));  // the fixture is sound: plain git runs it
  std::filesystem::remove(marker);

  EXPECT_EQ(inspect(repo, known).changes, 1u);
  EXPECT_FALSE(exists(marker));
}

// What a folder costs: with its remote told by the listing and its HEAD
// unmoved, the listing and status alone; log again once HEAD moves.
TEST_F(GitProbe, AnUnchangedFolderIsReadByTheListingAndStatus) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "first");
  run(repo, {"remote", "add", "origin", "https://example.com/team/app.git"});
  const std::string bin = root_.path() + "/bin";
  const std::string log = root_.path() + "/commands";
  const std::string real = run(root_.path(), {"--exec-path"}) + "/git";
  // Logs the first argument that is no option of git's own.
  write_file(bin + "/git",
             "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -c|core.*|log.*) ;; *) echo \"$a\" >> '" +
                 log + "'; break;; esac; done\nexec '" + real + "' \"$@\"\n",
             0755);
  const auto commands = [&] {
    std::ifstream in(log);
    std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    return logged;
  };
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  HeadSubject known;
  const models::GitInfo first = inspect(repo, known);
  const std::string first_commands = commands();
  const models::GitInfo again = inspect(repo, known);
  const std::string again_commands = commands();
  ::setenv("PATH", path.c_str(), 1);
  commit(repo, "b.txt", "second");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  const models::GitInfo moved = inspect(repo, known);
  const std::string moved_commands = commands();
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(first_commands, "config\nstatus\nlog\n");
  EXPECT_EQ(again_commands, "config\nstatus\n");
  EXPECT_EQ(moved_commands, "config\nstatus\nlog\n");
  EXPECT_EQ(again, first);
  EXPECT_EQ(first.message, "first");
  EXPECT_EQ(first.remote, "https://example.com/team/app");
  EXPECT_EQ(moved.message, "second");
}

// A git that does not know the listing's options (older than --show-scope)
// still gets the plain filter listing ahead of status.
TEST_F(GitProbe, AGitWithoutScopesInItsListingStillSwitchesOffFilters) {
  const std::string repo = root_.path() + "/repo";
  const std::string marker = root_.path() + "/filter-ran";
  const std::string filter = root_.path() + "/filter.sh";
  write_file(filter, "#!/bin/sh\ntouch '" + marker + "'\ncat\n", 0755);
  init(repo);
  commit(repo, "data.txt", "one");
  commit(repo, ".gitattributes", "* filter=marker");
  run(repo, {"config", "filter.marker.clean", filter});
  run(repo, {"remote", "add", "origin", "https://example.com/team/app.git"});
  write_file(repo + "/data.txt", "two\n");
  const models::GitInfo expected = probed_one_by_one(repo);
  std::filesystem::remove(marker);

  const std::string bin = root_.path() + "/bin";
  const std::string real = run(root_.path(), {"--exec-path"}) + "/git";
  write_file(bin + "/git",
             "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --show-scope ] && exit 129; done\n"
             "exec '" + real + "' \"$@\"\n",
             0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  HeadSubject known;
  const models::GitInfo info = inspect(repo, known);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(info, expected);
  EXPECT_EQ(info.changes, 1u);
  EXPECT_FALSE(exists(marker));
}

// Each case above must read something: the table is only as strong as its
// fixtures.
TEST_F(GitProbe, TheReferenceProbesSeeTheFixturesState) {
  const std::string repo = root_.path() + "/repo";
  init(repo);
  commit(repo, "a.txt", "first");
  run(repo, {"checkout", "-q", "-b", "(detached)"});
  EXPECT_EQ(probed_one_by_one(repo).branch, "(detached)");
  EXPECT_EQ(inspect(repo).branch, "(detached)");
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
