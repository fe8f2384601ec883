// The automatic refresh against the full probe: at rest it starts no git,
// and every kind of change a user makes shows at the next one exactly as a
// full probe of the folder reads it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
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

  // The gits started so far.
  std::size_t gits() const {
    std::ifstream in(root_ / "gits");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // A clone of a fresh upstream, with a tracked file in a nested folder and
  // one commit of its own ahead of the upstream.
  fs::path make_clone(const std::string& name) {
    const fs::path upstream = root_ / (name + "-upstream");
    fs::create_directories(upstream / "src" / "deep");
    testing::write_file(upstream / "src" / "deep" / "code.txt", "code\n");
    testing::write_file(upstream / "README.md", "readme\n");
    run_git(upstream.string(), "init -q");
    run_git(upstream.string(), "add .");
    run_git(upstream.string(), "commit -q -m Base");
    const fs::path clone = root_ / name;
    run_git(root_.string(), "clone -q " + upstream.string() + " " + clone.string());
    run_git(clone.string(), "remote set-url origin https://example.com/team/" + name + ".git");
    testing::write_file(clone / "mine.txt", "mine\n");
    run_git(clone.string(), "add mine.txt");
    run_git(clone.string(), "commit -q -m Mine");
    return clone;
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
// as before: past the bound on folders, or with another repository inside.
TEST_F(ProjectRefresh, AFolderTheWatchCannotCoverIsProbedEveryTime) {
  GitMemory memory(git::make_change_watch(40));
  const fs::path wide = make_clone("wide");
  for (std::size_t i = 0; i <= 40; ++i) {
    fs::create_directory(wide / ("d" + std::to_string(i)));
  }
  const fs::path outer = make_clone("outer");
  const fs::path inner = outer / "vendor" / "inner";
  fs::create_directories(inner);
  run_git(inner.string(), "init -q");
  ASSERT_TRUE(storage_->save_project(project("wide", wide)));
  ASSERT_TRUE(storage_->save_project(project("outer", outer)));
  ASSERT_TRUE(refresh_projects(*runner_, memory, RefreshMode::kAll));
  for (int round = 0; round < 2; ++round) {
    const std::size_t before = gits();
    ASSERT_TRUE(refresh_projects(*runner_, memory, RefreshMode::kChanged));
    EXPECT_GE(gits() - before, 4u) << "round " << round;  // both probed
  }
  EXPECT_EQ(stored_git("wide"), git::inspect(wide.string()));
  EXPECT_EQ(stored_git("outer"), git::inspect(outer.string()));
}

}  // namespace
}  // namespace torvane::app
