// Changes git sees reach the page as "project-git" pushes, with no refresh
// asked; writes in a folder git ignores start no git.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

class BridgeGitPush : public BridgeTest {
 protected:
  // Every git the bridge starts leaves a line in gits, then runs as itself.
  void SetUp() override {
    BridgeTest::SetUp();
    write_program(programs() / "git", "echo started >> '" + (root_ / "gits").string() + "'\nexec /usr/bin/git \"$@\"");
  }

  std::size_t gits() const {
    std::ifstream in(root_ / "gits");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  static models::Project registered(const std::string& id, const fs::path& folder) {
    models::Project project;
    project.id = id;
    project.name = id;
    project.path = folder.string();
    return project;
  }
};

std::string text_of(const json::Value& payload, const char* key) {
  const json::Value* git = payload.find("git");
  const json::Value* value = git ? git->find(key) : nullptr;
  return value && value->is_string() ? value->text() : std::string();
}

std::string number_of(const json::Value& payload, const char* key) {
  const json::Value* git = payload.find("git");
  const json::Value* value = git ? git->find(key) : nullptr;
  return value ? json::to_text(*value) : std::string();
}

TEST_F(BridgeGitPush, AnEditACommitAndACheckoutArePushedWithNoRefreshAsked) {
  const fs::path repo = root_ / "app";
  ASSERT_TRUE(make_repository(repo, {{"src/main.js", "one\n"}, {".gitignore", "node_modules/\n"}}));
  ASSERT_TRUE(run_git(repo, {"branch", "other"}));
  for (int i = 0; i < 50; ++i) fs::create_directories(repo / "node_modules" / ("pkg" + std::to_string(i)));
  const fs::path plain = root_ / "plain";
  fs::create_directories(plain);

  BridgeSession bridge(data(), std::nullopt, environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(registered("p1", repo))).ok);
  ASSERT_TRUE(bridge.call("save_project", project_args(registered("p2", plain))).ok);
  // The page's first refresh reads every project; from then on it is watched.
  ASSERT_TRUE(bridge.call("refresh_projects").ok);

  struct Case {
    const char* name;
    const char* project;
    std::function<void()> change;
    std::function<bool(const json::Value& payload)> shows;
  };
  const Case cases[] = {
      {"an edit", "p1", [&] { write_file(repo / "src" / "main.js", "two\n"); },
       [](const json::Value& p) { return number_of(p, "changes") == "1"; }},
      {"a commit", "p1",
       [&] { ASSERT_TRUE(run_git(repo, {"commit", "-q", "-a", "-m", "Second commit"})); },
       [](const json::Value& p) { return text_of(p, "message") == "Second commit" && number_of(p, "changes") == "0"; }},
      {"a checkout", "p1", [&] { ASSERT_TRUE(run_git(repo, {"checkout", "-q", "other"})); },
       [](const json::Value& p) { return text_of(p, "branch") == "other" && text_of(p, "message") == "First commit"; }},
      {"a git init in a plain folder", "p2", [&] { ASSERT_TRUE(run_git(plain, {"init", "-q", "-b", "main"})); },
       [](const json::Value& p) { return text_of(p, "branch") == "main"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = bridge.pushed("project-git").size();
    c.change();
    // The bound only catches a push that never comes.
    auto pushed = bridge.await_pushed(
        "project-git",
        [&](const json::Value& p) {
          const json::Value* id = p.find("projectId");
          return id && id->is_string() && id->text() == c.project && c.shows(p);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(pushed) << bridge.standard_error();
    EXPECT_GT(bridge.pushed("project-git").size(), before);
  }
  // What was pushed is what a refresh reads.
  auto refreshed = bridge.call("refresh_projects");
  ASSERT_TRUE(refreshed.ok);
  for (const auto& project : as_snapshot(refreshed.value).projects) {
    if (project.id == "p1") {
      EXPECT_EQ(project.git.branch, "other");
      EXPECT_EQ(project.git.changes, 0u);
    }
  }

  // A build writing 10,000 files where git ignores them: the automatic
  // refresh right after it finds nothing to ask git.
  ASSERT_TRUE(bridge.call("refresh_projects", R"({"automatic":true})").ok);
  const std::size_t at_rest = gits();
  for (int d = 0; d < 50; ++d) {
    const fs::path folder = repo / "node_modules" / ("pkg" + std::to_string(d)) / "dist";
    fs::create_directories(folder);
    for (int f = 0; f < 200; ++f) write_file(folder / ("chunk" + std::to_string(f) + ".js"), "x");
  }
  ASSERT_TRUE(bridge.call("refresh_projects", R"({"automatic":true})").ok);
  EXPECT_EQ(gits(), at_rest);
  bridge.finish();
}

}  // namespace
}  // namespace torvane::e2e
