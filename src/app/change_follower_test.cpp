// The follower turns what the watch reports into pushes: each change git
// sees is probed and handed on with no refresh asked, as a refresh would
// store it.
#include "app/change_follower.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/project_commands_test_support.hpp"
#include "git/git.hpp"
#include "projects/git_fixture_test.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using projects::testing::run_git;
using testing::CommandsFixture;

class ChangeFollowing : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    projects::testing::isolate_git_configuration();
  }

  // Waits for a push that `accept` takes; the bound only catches a hang.
  bool await_push(const std::function<bool(const ProjectGit&)>& accept) {
    std::unique_lock lock(mutex_);
    // The predicate scans every recorded push after each notify, so a push that arrived before the
    // wait began also counts; it answers false after 60 seconds.
    return pushed_changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const ProjectGit& push : pushed_) {
        if (accept(push)) return true;
      }
      return false;
    });
  }

  ProjectGitPush recorder() {
    // Appends under `mutex_` and notifies after releasing it; it runs on the follower's thread.
    return [this](const ProjectGit& changed) {
      {
        std::lock_guard lock(mutex_);
        pushed_.push_back(changed);
      }
      pushed_changed_.notify_all();
    };
  }

  std::mutex mutex_;
  std::condition_variable pushed_changed_;
  std::vector<ProjectGit> pushed_;  // guarded by mutex_
};

TEST_F(ChangeFollowing, EachChangeIsPushedAsARefreshWouldStoreIt) {
  const fs::path repo = root_ / "repo";
  fs::create_directories(repo / "src");
  testing::write_file(repo / "src" / "main.c", "one\n");
  run_git(repo.string(), "init -q");
  run_git(repo.string(), "add .");
  run_git(repo.string(), "commit -q -m First");
  const fs::path plain = root_ / "plain";
  fs::create_directories(plain);
  ASSERT_TRUE(storage_->save_project(project("repo", repo)));
  ASSERT_TRUE(storage_->save_project(project("plain", plain)));

  GitMemory memory;
  std::mutex refresh_lock;
  ChangeFollower follower(runner_, memory, refresh_lock, recorder());
  // One full refresh first stores both projects' starting git state.
  ASSERT_TRUE(refresh_projects(*runner_, memory, RefreshMode::kAll));

  struct Case {
    const char* name;
    const char* id;
    fs::path folder;
    std::function<void()> change;
    std::function<bool(const models::GitInfo&)> shows;
  };
  // The cases build on each other in order: the commit commits the edit of the first case, which
  // is why its changes fall back to 0.
  const Case cases[] = {
      {"an edit", "repo", repo, [&] { testing::write_file(repo / "src" / "main.c", "two\n"); },
       [](const models::GitInfo& git) { return git.changes == 1; }},
      {"a commit", "repo", repo, [&] { run_git(repo.string(), "commit -q -a -m Second"); },
       [](const models::GitInfo& git) { return git.message == "Second" && git.changes == 0; }},
      {"a git init in a plain folder", "plain", plain, [&] { run_git(plain.string(), "init -q"); },
       [](const models::GitInfo& git) { return git.branch == "main"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // Waits for a push of this project that already shows the change, so pushes of earlier
    // intermediate states do not end the wait.
    ASSERT_TRUE(await_push([&](const ProjectGit& push) { return push.project_id == c.id && c.shows(push.git); }));
    std::lock_guard lock(mutex_);
    // The latest push must be this project's and equal what inspecting the folder gives now.
    const ProjectGit& last = pushed_.back();
    EXPECT_EQ(last.project_id, c.id);
    EXPECT_EQ(last.git, git::inspect(c.folder.string()));
    // The stored state must equal the pushed one, so the push matches what a refresh would store.
    for (const auto& stored : stored_projects()) {
      if (stored.id == c.id) {
        EXPECT_EQ(stored.git, last.git);
      }
    }
  }
}

}  // namespace
}  // namespace torvane::app
