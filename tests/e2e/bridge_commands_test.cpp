// The project commands and the opening of projects and addresses, through
// the headless bridge: fixture projects made here, the real detection, git
// probe, store and fake user programs first on the bridge's PATH.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

constexpr const char* kWebPackage = R"({"scripts":{"dev":"vite","test":"vitest"}})";

models::Preset action(std::string id, std::string name = "Build",
                      std::string command = "make build") {
  models::Preset preset;
  preset.id = std::move(id);
  preset.name = std::move(name);
  preset.command = std::move(command);
  return preset;
}

// A valid project of one action in `folder`.
models::Project project(std::string id, const std::filesystem::path& folder) {
  models::Project made;
  made.id = std::move(id);
  made.name = folder.filename().string();
  made.path = folder.string();
  made.commands.push_back(action("build"));
  return made;
}

std::vector<std::string> ids_of(const std::vector<models::Project>& projects) {
  std::vector<std::string> ids;
  for (const auto& project : projects) ids.push_back(project.id);
  return ids;
}

class BridgeProjects : public BridgeTest {
 protected:
  std::unique_ptr<BridgeSession> start(bool system_path = true) {
    return std::make_unique<BridgeSession>(data(), std::nullopt, environment(system_path));
  }

  static models::Snapshot snapshot(BridgeSession& bridge) {
    Reply reply = bridge.call("snapshot");
    EXPECT_TRUE(reply.ok) << reply.error;
    return as_snapshot(reply.value);
  }

  static Reply save(BridgeSession& bridge, const models::Project& project) {
    return bridge.call("save_project", project_args(project));
  }
};

TEST_F(BridgeProjects, DetectedProjectIsSavedListedInFirstSaveOrderAndSavedAgain) {
  const auto web = root_ / "tree" / "web";
  const auto api = root_ / "tree" / "api";
  ASSERT_TRUE(make_repository(web, {{"package.json", kWebPackage}}));
  ASSERT_TRUE(make_repository(api, {{"package.json", R"({"scripts":{"start":"node ."}})"}}));
  auto bridge = start();

  Reply detected = bridge->call("detect_project", R"({"path":")" + web.string() + "\"}");
  ASSERT_TRUE(detected.ok) << detected.error;
  models::Project found = as_project(detected.value);
  EXPECT_EQ(found.path, web.string());
  EXPECT_EQ(found.technologies, std::vector<std::string>{"Node.js"});
  EXPECT_EQ(found.git.branch, "main");
  EXPECT_EQ(found.git.message, "First commit");
  ASSERT_FALSE(found.commands.empty());
  EXPECT_EQ(found.commands.front().command, "npm run 'dev'");

  Reply scanned = bridge->call("scan_projects", R"({"path":")" + (root_ / "tree").string() + "\"}");
  ASSERT_TRUE(scanned.ok) << scanned.error;
  std::set<std::string> scanned_paths;
  for (const auto& item : scanned.value.items()) scanned_paths.insert(as_project(item).path);
  EXPECT_EQ(scanned_paths, (std::set<std::string>{web.string(), api.string()}));
  EXPECT_TRUE(snapshot(*bridge).projects.empty()) << "detection and scan store nothing";

  // Saved through a trailing slash: stored under the canonical folder.
  models::Project sent = found;
  sent.path = web.string() + "/";
  Reply first = save(*bridge, sent);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(as_project(first.value).path, web.string());
  ASSERT_TRUE(save(*bridge, project("api-id", api)).ok);

  // Saved again with a changed action: replaced where it stood, not moved last.
  models::Project changed = as_project(first.value);
  changed.commands.front().command = "npm run dev -- --host";
  Reply replaced = save(*bridge, changed);
  ASSERT_TRUE(replaced.ok) << replaced.error;

  auto listed = snapshot(*bridge);
  ASSERT_EQ(ids_of(listed.projects), (std::vector<std::string>{found.id, "api-id"}));
  EXPECT_EQ(listed.projects[0].commands.front().command, "npm run dev -- --host");
  EXPECT_EQ(listed.projects[0], as_project(replaced.value));
  ASSERT_EQ(bridge->finish()->code, 0);

  // What was stored is what the next start lists.
  auto again = start();
  EXPECT_EQ(snapshot(*again).projects, listed.projects);
}

// Each case breaks a valid project in one way; nothing may be stored.
TEST_F(BridgeProjects, SaveRefusesEachProblemWithItsText) {
  const auto folder = root_ / "proj";
  ASSERT_TRUE(make_repository(folder, {{"src/main.c", "int main(void) { return 0; }\n"}}));
  const auto outside = root_ / "elsewhere";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, folder / "out-link");
  std::filesystem::create_directories(root_ / "taken");
  auto bridge = start();
  ASSERT_TRUE(save(*bridge, project("other", root_ / "taken")).ok);

  struct Case {
    const char* name;
    std::function<void(models::Project&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing folder", [&](auto& p) { p.path = (root_ / "gone").string(); },
       "Cannot access directory: No such file or directory (os error 2)"},
      {"blank name", [](auto& p) { p.name = "   "; }, "Project name is required."},
      {"folder of another id", [&](auto& p) { p.path = (root_ / "taken").string(); },
       "This directory is already registered: " + (root_ / "taken").string()},
      {"policy", [](auto& p) { p.commands[0].policy.risk = "huge"; }, "Unknown risk level"},
      {"id repeated across lists",
       [](auto& p) { p.suggestions.push_back(action("build", "Other", "ls")); },
       "Commands need unique IDs, a name, and a command."},
      {"mode in lower case", [](auto& p) { p.commands[0].confirmation_mode = "always"; },
       "Unknown action confirmation mode."},
      {"two-letter shortcut", [](auto& p) { p.commands[0].keyboard_shortcut = "ab"; },
       "Action shortcuts must be a single letter or number."},
      {"repeated shortcut",
       [](auto& p) {
         p.commands[0].keyboard_shortcut = "k";
         p.suggestions.push_back(action("lint", "Lint", "make lint"));
         p.suggestions[0].keyboard_shortcut = " K ";
       },
       "Each project action needs a unique keyboard shortcut."},
      {"missing action folder", [](auto& p) { p.commands[0].cwd = "nope"; },
       "No such file or directory (os error 2)"},
      {"parent step out", [](auto& p) { p.commands[0].cwd = "src/../.."; },
       "Command directories must be inside the project."},
      {"link out", [](auto& p) { p.commands[0].cwd = "out-link"; },
       "Command directories must be inside the project."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::Project sent = project("p1", folder);
    c.change(sent);
    Reply reply = save(*bridge, sent);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.expected);
    EXPECT_EQ(ids_of(snapshot(*bridge).projects), std::vector<std::string>{"other"});
  }

  models::Project good = project("p1", folder);
  good.commands[0].cwd = "src";
  good.commands[0].keyboard_shortcut = "k";
  Reply saved = save(*bridge, good);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(ids_of(snapshot(*bridge).projects), (std::vector<std::string>{"other", "p1"}));
}

TEST_F(BridgeProjects, SuggestionsComeFromTheStoredProjectsFolder) {
  const auto folder = root_ / "made";
  ASSERT_TRUE(make_repository(
      folder, {{"package.json", kWebPackage}, {"Makefile", "release:\n\techo release\n"}}));
  auto bridge = start();
  Reply detected = bridge->call("detect_project", R"({"path":")" + folder.string() + "\"}");
  ASSERT_TRUE(detected.ok) << detected.error;
  Reply saved = save(*bridge, as_project(detected.value));
  ASSERT_TRUE(saved.ok) << saved.error;
  const models::Project stored = as_project(saved.value);

  Reply suggested = bridge->call("suggest_actions", R"({"projectId":")" + stored.id + "\"}");
  ASSERT_TRUE(suggested.ok) << suggested.error;
  std::vector<std::string> commands;
  for (const auto& item : suggested.value.items()) {
    const json::Value* command = item.find("command");
    ASSERT_NE(command, nullptr);
    commands.push_back(command->text());
  }
  EXPECT_TRUE(std::ranges::any_of(
      commands, [](const auto& c) { return c.find("release") != std::string::npos; }))
      << "the Makefile target is suggested";
  EXPECT_TRUE(std::ranges::none_of(commands, [](const auto& c) { return c == "npm run 'dev'"; }))
      << "what the project already has is not suggested again";
  EXPECT_EQ(snapshot(*bridge).projects, std::vector<models::Project>{stored})
      << "suggestions store nothing";
}

TEST_F(BridgeProjects, RetentionIsSetReadAndKeptAcrossStarts) {
  {
    auto bridge = start();
    EXPECT_EQ(json::to_text(bridge->call("history_retention").value), "500");
    Reply set = bridge->call("history_retention", R"({"count":800})");
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(json::to_text(set.value), "800");
    EXPECT_EQ(bridge->call("history_retention", R"({"count":20})").error,
              "Keep between 50 and 5000 completed executions");
    EXPECT_EQ(json::to_text(bridge->call("history_retention").value), "800");
    ASSERT_EQ(bridge->finish()->code, 0);
  }
  auto bridge = start();
  EXPECT_EQ(json::to_text(bridge->call("history_retention").value), "800");
}

// The refresh is held inside its first git call (a fake git waits for a
// signal file before handing over to the real one) while the page removes
// that project: the refresh must not bring it back.
TEST_F(BridgeProjects, RefreshRacingARemovalLeavesTheProjectRemoved) {
  const auto real_git = [] {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (size_t start = 0; start <= rest.size();) {
      size_t end = rest.find(':', start);
      if (end == std::string::npos) end = rest.size();
      auto candidate = std::filesystem::path(rest.substr(start, end - start)) / "git";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
    return std::string();
  }();
  ASSERT_FALSE(real_git.empty());
  ASSERT_TRUE(make_repository(root_ / "first", {{"README.md", "first\n"}}));
  ASSERT_TRUE(make_repository(root_ / "second", {{"README.md", "second\n"}}));
  const auto started = root_ / "git-started";
  const auto go = root_ / "git-go";
  write_program(programs() / "git", "if [ ! -e '" + go.string() + "' ]; then : > '" +
                                        started.string() + "'; while [ ! -e '" + go.string() +
                                        "' ]; do /bin/sleep 0.01; done; fi\nexec '" + real_git +
                                        "' \"$@\"");
  auto bridge = start();
  // Saved by hand: no git state yet, so a refreshed one shows.
  ASSERT_TRUE(save(*bridge, project("p1", root_ / "first")).ok);
  ASSERT_TRUE(save(*bridge, project("p2", root_ / "second")).ok);

  const int refresh = bridge->send("refresh_projects");
  ASSERT_TRUE(wait_for_file(started)) << "the refresh never called git";
  Reply removed = bridge->call("remove_project", R"({"projectId":"p1"})");
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_EQ(json::to_text(removed.value), "null");
  write_file(go, "");

  Reply refreshed = bridge->await(refresh);
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  const auto listed = as_snapshot(refreshed.value);
  ASSERT_EQ(ids_of(listed.projects), std::vector<std::string>{"p2"});
  EXPECT_EQ(listed.projects[0].git.branch, "main");
  EXPECT_EQ(listed.projects[0].git.message, "First commit");
  EXPECT_EQ(snapshot(*bridge).projects, listed.projects);
}

struct UrlCase {
  const char* url;
  const char* error;   // nullptr: opened
  const char* opened;  // what the opener was given
};

TEST_F(BridgeProjects, OpenUrlHandsOnlyWebAddressesToTheOpenerInNormalisedForm) {
  recording_program("xdg-open");
  auto bridge = start(false);
  constexpr const char* kCredentials = "Only HTTP(S) URLs without credentials can be opened.";
  const UrlCase cases[] = {
      {"HTTPS://EXAMPLE.COM", nullptr, "https://example.com/"},
      {"https://user@example.com/", kCredentials, nullptr},
      {"https://user:secret@example.com/", kCredentials, nullptr},
      {"https://:secret@example.com/", kCredentials, nullptr},
      {"ftp://example.com/", kCredentials, nullptr},
      {"file:///etc/passwd", kCredentials, nullptr},
      {"javascript:alert(1)", kCredentials, nullptr},
      {"example", "Invalid URL", nullptr},
      {"http://", "Invalid URL", nullptr},
      {"", "Invalid URL", nullptr},
      {"http://Example.com:80/a/../b?q=1#top", nullptr, "http://example.com/b?q=1#top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Reply reply = bridge->call("open_url", std::string(R"({"url":")") + c.url + "\"}");
    if (c.error) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(json::to_text(reply.value), "null");
    auto record = take_record("xdg-open");
    ASSERT_TRUE(record) << "the opener was not started";
    EXPECT_EQ(record->substr(record->find('\n') + 1), std::string(c.opened) + "\n");
  }
  // The refused ones started nothing.
  EXPECT_FALSE(std::filesystem::exists(record_of("xdg-open")));
  EXPECT_TRUE(bridge->stray_lines().empty());
}

TEST_F(BridgeProjects, OpenProjectStartsTheTargetsProgramsAndAnswersTheirFailures) {
  const auto folder = root_ / "site";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(root_ / "plain");
  recording_program("x-terminal-emulator");
  recording_program("code");
  recording_program("xdg-open");
  // The fake programs alone on PATH: a missing one is surely missing.
  auto bridge = start(false);
  models::Project site = project("p1", folder);
  site.git.remote = "https://Git.Example.com/team/site";
  ASSERT_TRUE(save(*bridge, site).ok);
  ASSERT_TRUE(save(*bridge, project("p2", root_ / "plain")).ok);
  auto open = [&](const char* id, const char* target) {
    return bridge->call("open_project", std::string(R"({"projectId":")") + id +
                                            R"(","target":")" + target + "\"}");
  };

  Reply terminal = open("p1", "terminal");
  ASSERT_TRUE(terminal.ok) << terminal.error;
  EXPECT_EQ(take_record("x-terminal-emulator"), folder.string() + "\n")
      << "started in the project folder, without arguments";

  Reply editor = open("p1", "editor");
  ASSERT_TRUE(editor.ok) << editor.error;
  auto edited = take_record("code");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->substr(edited->find('\n') + 1), folder.string() + "\n");

  Reply repository = open("p1", "repository");
  ASSERT_TRUE(repository.ok) << repository.error;
  auto opened = take_record("xdg-open");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->substr(opened->find('\n') + 1), "https://git.example.com/team/site\n");

  EXPECT_EQ(open("p2", "repository").error, "Invalid URL");
  EXPECT_EQ(open("p1", "Terminal").error, "Unknown open target");

  write_program(programs() / "x-terminal-emulator", "exit 1");
  EXPECT_EQ(open("p1", "terminal").error,
            "terminal returned an error. Ensure it is installed and on PATH.");
  write_program(programs() / "code", "exit 3");
  EXPECT_EQ(open("p1", "editor").error,
            "editor returned an error. Ensure it is installed and on PATH.");
  std::filesystem::remove(programs() / "code");
  EXPECT_EQ(open("p1", "editor").error,
            "Unable to open editor: No such file or directory (os error 2)");
  EXPECT_TRUE(bridge->stray_lines().empty());
}

}  // namespace
}  // namespace torvane::e2e
