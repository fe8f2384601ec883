// The automatic refresh against the full probe: at rest it starts no git,
// and every kind of change a user makes shows at the next one exactly as a
// full probe of the folder reads it.
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/project_commands.hpp"
#include "app/project_commands_test_support.hpp"
#include "git/git.hpp"
#include "projects/git_fixture_test.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::models {
// Failures name the fields, not the bytes.
inline void PrintTo(const GitInfo& info, std::ostream* out) {
  *out << "{branch " << info.branch << ", commit " << info.commit.substr(0, 8) << ", message "
       << info.message << ", remote " << info.remote << ", changes " << info.changes << ", ahead "
       << info.ahead << ", behind " << info.behind << "}";
}
}  // namespace torvane::models

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using projects::testing::run_git;
using testing::CommandsFixture;
using testing::PathOverride;

class ProjectRefresh : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    projects::testing::isolate_git_configuration();
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "config" / "git");
    // Every git the probes start leaves a line here, then runs as itself.
    fake_program("git", "echo started >> '" + (root_ / "gits").string() + "'\nexec /usr/bin/git \"$@\"");
    path_.emplace(programs().string() + ":/usr/bin:/bin");
  }

  void TearDown() override {
    path_.reset();
    if (saved_xdg_) ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    CommandsFixture::TearDown();
  }

  // Returns once the coarse clock the watch reads has passed every file
  // stamp given so far (the kernel may stamp a file with the fine clock).
  static void next_clock_tick() {
    const auto now = [](clockid_t clock) {
      struct timespec at {};
      ::clock_gettime(clock, &at);
      return at.tv_sec * 1000000000LL + at.tv_nsec;
    };
    const auto stamped_by = now(CLOCK_REALTIME);
    while (now(CLOCK_REALTIME_COARSE) <= stamped_by) std::this_thread::yield();
  }

  // The gits started so far.
  std::size_t gits() const {
    std::ifstream in(root_ / "gits");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // A clone of a fresh upstream, with a tracked file in a nested folder, an
  // ignored node_modules of kIgnoredFolders folders holding one tracked
  // file, and one commit of its own ahead of the upstream.
  fs::path make_clone(const std::string& name) {
    const fs::path upstream = root_ / (name + "-upstream");
    fs::create_directories(upstream / "src" / "deep");
    testing::write_file(upstream / "src" / "deep" / "code.txt", "code\n");
    testing::write_file(upstream / "README.md", "readme\n");
    testing::write_file(upstream / ".gitignore", "node_modules/\n");
    fs::create_directories(upstream / "node_modules" / "kept");
    testing::write_file(upstream / "node_modules" / "kept" / "tracked.txt", "t\n");
    run_git(upstream.string(), "init -q");
    run_git(upstream.string(), "add .");
    run_git(upstream.string(), "add -f node_modules/kept/tracked.txt");
    run_git(upstream.string(), "commit -q -m Base");
    const fs::path clone = root_ / name;
    run_git(root_.string(), "clone -q " + upstream.string() + " " + clone.string());
    run_git(clone.string(), "remote set-url origin https://example.com/team/" + name + ".git");
    testing::write_file(clone / "mine.txt", "mine\n");
    run_git(clone.string(), "add mine.txt");
    run_git(clone.string(), "commit -q -m Mine");
    for (std::size_t i = 0; i < kIgnoredFolders; ++i) {
      fs::create_directories(clone / "node_modules" / ("pkg" + std::to_string(i)) / "lib");
    }
    return clone;
  }

  static constexpr std::size_t kIgnoredFolders = 100;

  // Registers `folder` as `id` and brings it to rest: after an explicit
  // Refresh and one automatic refresh, a further one starts no git.
  void bring_to_rest(const std::string& id, const fs::path& folder) {
    ASSERT_TRUE(storage_->save_project(project(id, folder)));
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kAll));
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    const std::size_t at_rest = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    ASSERT_EQ(gits(), at_rest) << "not at rest";
  }

  models::GitInfo stored_git(const std::string& id) {
    for (const auto& stored : stored_projects()) {
      if (stored.id == id) return stored.git;
    }
    ADD_FAILURE() << "no project " << id;
    return {};
  }

  GitMemory memory_;
  std::optional<std::string> saved_xdg_;
  std::optional<PathOverride> path_;
};

TEST_F(ProjectRefresh, AtRestTheAutomaticRefreshStartsNoGitAndAnExplicitOneProbesEveryProject) {
  const fs::path clean = make_clone("clean");
  const fs::path dirty = make_clone("dirty");
  testing::write_file(dirty / "src" / "untracked.txt", "u\n");
  // A project in a folder of a repository: the whole working tree counts.
  ASSERT_TRUE(storage_->save_project(project("p1", clean)));
  ASSERT_TRUE(storage_->save_project(project("p2", dirty)));
  ASSERT_TRUE(storage_->save_project(project("p3", clean / "src")));

  ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
  const std::size_t first = gits();
  EXPECT_GE(first, 6u);  // nothing known yet: every project is probed
  for (int round = 0; round < 3; ++round) {
    auto refreshed = refresh_projects(*runner_, memory_, RefreshMode::kChanged);
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(gits(), first) << "round " << round;
  }
  EXPECT_EQ(stored_git("p1"), git::inspect(clean.string()));
  EXPECT_EQ(stored_git("p2"), git::inspect(dirty.string()));
  EXPECT_EQ(stored_git("p2").changes, 1u);
  EXPECT_EQ(stored_git("p3"), git::inspect((clean / "src").string()));
  EXPECT_GT(memory_.watch().watches(), 0u);

  const std::size_t before_explicit = gits();
  ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kAll));
  EXPECT_GE(gits() - before_explicit, 6u);

  // A stored state the page overwrote is put right without starting git.
  models::Project overwritten = project("p1", clean);
  overwritten.git.branch = "stale";
  ASSERT_TRUE(save_project(*runner_, overwritten));
  const std::size_t before = gits();
  ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
  EXPECT_EQ(gits(), before);
  EXPECT_EQ(stored_git("p1"), git::inspect(clean.string()));
}

TEST_F(ProjectRefresh, EveryChangeShowsAtTheNextAutomaticRefreshAsAFullProbeReadsIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& clone)> change;
    // Made before the folder is at rest, where the change undoes something.
    std::function<void(const fs::path& clone)> before = [](const fs::path&) {};
  };
  const auto git_in = [](const fs::path& clone, const std::string& args) { run_git(clone.string(), args); };
  const Case cases[] = {
      {"a commit", [&](const fs::path& c) { testing::write_file(c / "next.txt", "n\n"); git_in(c, "add next.txt"); git_in(c, "commit -q -m Next"); }},
      {"a checkout of another branch", [&](const fs::path& c) { git_in(c, "checkout -q -b older HEAD~1"); }},
      {"an amend", [&](const fs::path& c) { git_in(c, "commit -q --amend -m Reworded"); }},
      {"a reset", [&](const fs::path& c) { git_in(c, "reset -q --hard HEAD~1"); }},
      {"a fetch that moves the remote branch",
       [&](const fs::path& c) {
         const fs::path upstream = c.parent_path() / (c.filename().string() + "-upstream");
         testing::write_file(upstream / "theirs.txt", "t\n");
         git_in(upstream, "add theirs.txt");
         git_in(upstream, "commit -q -m Theirs");
         git_in(c, "fetch -q " + upstream.string() + " +refs/heads/main:refs/remotes/origin/main");
       }},
      {"a file edited in place",
       [](const fs::path& c) {
         std::fstream file(c / "src" / "deep" / "code.txt", std::ios::in | std::ios::out);
         file.seekp(0);
         file << "CODE";
       }},
      {"a file created in a nested folder", [](const fs::path& c) { testing::write_file(c / "src" / "deep" / "new.txt", "x\n"); }},
      {"a file deleted", [](const fs::path& c) { fs::remove(c / "src" / "deep" / "code.txt"); }},
      {"a file renamed", [](const fs::path& c) { fs::rename(c / "README.md", c / "src" / "README.md"); }},
      {"a file in a new folder",
       [](const fs::path& c) {
         fs::create_directories(c / "fresh" / "inner");
         testing::write_file(c / "fresh" / "inner" / "f.txt", "f\n");
       }},
      {"a git add", [&](const fs::path& c) { testing::write_file(c / "added.txt", "a\n"); git_in(c, "add added.txt"); }},
      {"a stash", [&](const fs::path& c) { git_in(c, "stash -q"); },
       [](const fs::path& c) { testing::write_file(c / "mine.txt", "changed\n"); }},
      {"a mode change", [](const fs::path& c) { ::chmod((c / "mine.txt").c_str(), 0755); }},
      {"a global ignore rule",
       [](const fs::path&) {
         testing::write_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / "git" / "ignore", "*.log\n");
       },
       [](const fs::path& c) { testing::write_file(c / "ignored.log", "l\n"); }},
      {"a rule in the repository's exclude file",
       [](const fs::path& c) { testing::write_file(c / ".git" / "info" / "exclude", "*.tmp\n"); },
       [](const fs::path& c) { testing::write_file(c / "notes.tmp", "n\n"); }},
      {"a new rule that un-ignores a folder",
       [](const fs::path& c) { testing::write_file(c / ".gitignore", "!node_modules/\n"); }},
      {"a rule in a nested ignore file",
       [](const fs::path& c) { testing::write_file(c / "src" / ".gitignore", "*.gen\n"); },
       [](const fs::path& c) {
         testing::write_file(c / "src" / "deep" / "made.gen", "g\n");
         testing::write_file(c / "src" / "also.gen", "g\n");
       }},
      {"a tracked file inside an otherwise ignored folder",
       [](const fs::path& c) { testing::write_file(c / "node_modules" / "kept" / "tracked.txt", "edited\n"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The global ignore file of an earlier case is gone.
    fs::remove(root_ / "config" / "git" / "ignore");
    const fs::path clone = make_clone("clone" + std::to_string(n));
    const std::string id = "p" + std::to_string(n++);
    c.before(clone);
    ASSERT_TRUE(storage_->save_project(project(id, clone)));
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kAll));
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    const models::GitInfo before = stored_git(id);
    const std::size_t at_rest = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    ASSERT_EQ(gits(), at_rest) << "not at rest before the change";

    c.change(clone);
    // An ignore file stamped in the same tick of the file system's clock as
    // the watch's walk cannot be told from one written after git was asked,
    // and rightly counts as changed once more; a person's next refresh comes
    // ticks later, and so does this one.
    next_clock_tick();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    const models::GitInfo seen = stored_git(id);
    const models::GitInfo full = git::inspect(clone.string());
    EXPECT_EQ(seen, full);
    // Each case changes what the probe answers, except an index change
    // that leaves the count of changed paths the same.
    if (std::string_view(c.name) != "a git add") {
      EXPECT_NE(full, before);
    }
    // And at rest again after it.
    const std::size_t settled = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_EQ(gits(), settled) << "not at rest after the change";
    ASSERT_TRUE(remove_project(*runner_, id));
  }
}

// The stored state is the last one known when a probe cannot tell: git ran
// out of time (a FIFO as HEAD holds it) or could not be started; the next
// automatic refresh probes that folder again.
TEST_F(ProjectRefresh, AProbeThatFailsOrRunsOutOfTimeLeavesTheLastKnownState) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& clone)> break_it;
    std::function<void(const fs::path& clone)> mend_it;
  };
  const Case cases[] = {
      {"a HEAD that never answers",
       [](const fs::path& c) {
         fs::rename(c / ".git" / "HEAD", c / ".git" / "HEAD.saved");
         ASSERT_EQ(::mkfifo((c / ".git" / "HEAD").c_str(), 0600), 0);
       },
       [](const fs::path& c) {
         fs::remove(c / ".git" / "HEAD");
         fs::rename(c / ".git" / "HEAD.saved", c / ".git" / "HEAD");
       }},
      {"no git to start",
       [this](const fs::path&) {
         path_.reset();
         path_.emplace((root_ / "nowhere").string());
       },
       [this](const fs::path&) {
         path_.reset();
         path_.emplace(programs().string() + ":/usr/bin:/bin");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clone = make_clone("broken" + std::to_string(n));
    const std::string id = "p" + std::to_string(n++);
    ASSERT_TRUE(storage_->save_project(project(id, clone)));
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kAll));
    const models::GitInfo known = stored_git(id);
    ASSERT_EQ(known.message, "Mine");

    c.break_it(clone);
    for (RefreshMode mode : {RefreshMode::kAll, RefreshMode::kChanged}) {
      auto refreshed = refresh_projects(*runner_, memory_, mode, std::chrono::milliseconds(500));
      ASSERT_TRUE(refreshed) << refreshed.error();
      EXPECT_EQ(stored_git(id), known);
    }
    c.mend_it(clone);
    testing::write_file(clone / "after.txt", "a\n");
    const std::size_t before = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_GT(gits(), before);
    EXPECT_EQ(stored_git(id), git::inspect(clone.string()));
    EXPECT_EQ(stored_git(id).changes, known.changes + 1);
    ASSERT_TRUE(remove_project(*runner_, id));
  }
}

// Where the watch cannot vouch for a folder, it is probed at every refresh,
// as before: past the bound on folders.
TEST_F(ProjectRefresh, AFolderTheWatchCannotCoverIsProbedEveryTime) {
  GitMemory memory(git::make_change_watch(40));
  const fs::path wide = make_clone("wide");
  for (std::size_t i = 0; i <= 40; ++i) {
    fs::create_directory(wide / ("d" + std::to_string(i)));
  }
  ASSERT_TRUE(storage_->save_project(project("wide", wide)));
  ASSERT_TRUE(refresh_projects(*runner_, memory, RefreshMode::kAll));
  for (int round = 0; round < 2; ++round) {
    const std::size_t before = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory, RefreshMode::kChanged));
    EXPECT_GE(gits() - before, 2u) << "round " << round;
  }
  EXPECT_EQ(stored_git("wide"), git::inspect(wide.string()));
}

// What happens in a folder git ignores starts nothing, and the watch holds
// none of its folders.
TEST_F(ProjectRefresh, WritesInAnIgnoredFolderStartNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& clone)> write;
  };
  const Case cases[] = {
      {"a file written in an ignored folder",
       [](const fs::path& c) { testing::write_file(c / "node_modules" / "pkg3" / "lib" / "index.js", "x\n"); }},
      {"a folder made in an ignored folder",
       [](const fs::path& c) { fs::create_directories(c / "node_modules" / "pkg5" / "new" / "deeper"); }},
      {"a build of 10,000 files in an ignored folder",
       [](const fs::path& c) {
         for (int d = 0; d < 100; ++d) {
           const fs::path folder = c / "node_modules" / ("pkg" + std::to_string(d)) / "lib" / "out";
           fs::create_directories(folder);
           for (int f = 0; f < 100; ++f) testing::write_file(folder / ("f" + std::to_string(f) + ".o"), "o");
         }
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clone = make_clone("quiet" + std::to_string(n));
    const std::string id = "q" + std::to_string(n++);
    bring_to_rest(id, clone);
    // The git directory and the tracked folders, not the ignored ones.
    EXPECT_LT(memory_.watch().watches(), 40u);
    const models::GitInfo before = stored_git(id);
    c.write(clone);
    const std::size_t quiet = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_EQ(gits(), quiet);
    EXPECT_EQ(stored_git(id), before);
    EXPECT_EQ(git::inspect(clone.string()), before);
    ASSERT_TRUE(remove_project(*runner_, id));
  }
}

// A folder outside any repository starts no git at rest and one at an
// explicit Refresh; whatever puts it into a repository shows at the next
// automatic refresh as a full probe reads it.
TEST_F(ProjectRefresh, APlainFolderCostsNothingUntilItBecomesPartOfARepository) {
  struct Case {
    const char* name;
    const char* registered;  // below the case's own folder
    std::function<void(const fs::path& base)> change;
  };
  const Case cases[] = {
      {"a git init in the folder", "app", [](const fs::path& b) { run_git((b / "app").string(), "init -q"); }},
      {"a git init in its parent", "outer/app", [](const fs::path& b) { run_git((b / "outer").string(), "init -q"); }},
      {"a git init two folders up", "outer/mid/app",
       [](const fs::path& b) { run_git((b / "outer").string(), "init -q"); }},
      {"a linked worktree's .git file appearing", "tree",
       [this](const fs::path& b) {
         const fs::path clone = make_clone(b.filename().string() + "-main");
         run_git(clone.string(), "worktree add -q " + (b / "tree").string());
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / ("plain" + std::to_string(n));
    const fs::path folder = base / c.registered;
    fs::create_directories(folder);
    const std::string id = "plain" + std::to_string(n++);
    bring_to_rest(id, folder);
    EXPECT_EQ(stored_git(id), models::GitInfo{});
    const std::size_t before_explicit = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kAll));
    EXPECT_EQ(gits() - before_explicit, 1u);
    // Files of the folder itself are no git state (made and removed: a
    // worktree is added only to an empty folder).
    fs::create_directories(folder / "src");
    testing::write_file(folder / "src" / "index.js", "x\n");
    const std::size_t quiet = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    fs::remove_all(folder / "src");
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_EQ(gits(), quiet);

    c.change(base);
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    const models::GitInfo seen = stored_git(id);
    EXPECT_EQ(seen, git::inspect(folder.string()));
    EXPECT_NE(seen, models::GitInfo{});
    const std::size_t settled = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_EQ(gits(), settled) << "not at rest in its repository";
    ASSERT_TRUE(remove_project(*runner_, id));
  }
}

// A registered folder that is gone has the state of a folder outside any
// repository at the next refresh of either kind, and its watch is released.
TEST_F(ProjectRefresh, AFolderThatIsGoneIsEmptyAtTheNextRefresh) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& clone)> remove;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& c) { fs::remove_all(c); }},
      {"renamed away", [](const fs::path& c) { fs::rename(c, c.parent_path() / (c.filename().string() + "-moved")); }},
      {"replaced by a file",
       [](const fs::path& c) {
         fs::remove_all(c);
         testing::write_file(c, "not a folder\n");
       }},
  };
  int n = 0;
  for (RefreshMode mode : {RefreshMode::kChanged, RefreshMode::kAll}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == RefreshMode::kAll ? ", explicit" : ", automatic"));
      const fs::path clone = make_clone("gone" + std::to_string(n));
      const std::string id = "g" + std::to_string(n++);
      bring_to_rest(id, clone);
      ASSERT_EQ(stored_git(id).message, "Mine");
      const std::size_t held = memory_.watch().watches();
      ASSERT_GT(held, 0u);
      c.remove(clone);
      ASSERT_TRUE(refresh_projects(*runner_, memory_, mode));
      EXPECT_EQ(stored_git(id), models::GitInfo{});
      EXPECT_EQ(git::inspect(clone.string()), models::GitInfo{});
      EXPECT_LT(memory_.watch().watches(), held);
      const std::size_t before = gits();
      ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
      EXPECT_EQ(gits(), before);
      ASSERT_TRUE(remove_project(*runner_, id));
    }
  }
}

// Linked worktrees, repositories with submodules and a nested clone are
// watched as the rest: at rest no git starts, and a change shows.
TEST_F(ProjectRefresh, WorktreesAndSubmodulesAreWatchedLikeTheRest) {
  const fs::path main = make_clone("main");
  const fs::path linked = root_ / "linked";
  run_git(main.string(), "worktree add -q -b side " + linked.string());
  const fs::path library = make_clone("library");
  const fs::path super = make_clone("super");
  run_git(super.string(), "-c protocol.file.allow=always submodule add -q " + library.string() + " lib");
  run_git(super.string(), "commit -q -m Sub");
  const fs::path nested = make_clone("nested");
  run_git(nested.string(), "clone -q " + library.string() + " vendor/copy");
  struct Case {
    const char* id;
    fs::path folder;
    std::function<void()> change;
  };
  const auto commit_in = [](const fs::path& folder, const std::string& file) {
    testing::write_file(folder / file, "n\n");
    run_git(folder.string(), "add " + file);
    run_git(folder.string(), "commit -q -m " + file);
  };
  const Case cases[] = {
      {"linked", linked, [&] { commit_in(linked, "side.txt"); }},
      {"main-after-worktree-commit", main, [&] { commit_in(main, "main.txt"); }},
      {"super", super, [&] { commit_in(super / "lib", "inside.txt"); }},
      {"nested", nested, [&] { commit_in(nested, "outer.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    bring_to_rest(c.id, c.folder);
    EXPECT_EQ(stored_git(c.id), git::inspect(c.folder.string()));
    const models::GitInfo before = stored_git(c.id);
    c.change();
    ASSERT_TRUE(refresh_projects(*runner_, memory_, RefreshMode::kChanged));
    EXPECT_EQ(stored_git(c.id), git::inspect(c.folder.string()));
    EXPECT_NE(stored_git(c.id), before);
  }
}

}  // namespace
}  // namespace torvane::app
