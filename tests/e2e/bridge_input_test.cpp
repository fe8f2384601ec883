// What comes in from outside, through the headless bridge: suggestions that
// never fetch code, and messages too large, malformed or too costly to hold,
// each answered under its own id while the engine carries on.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

models::Preset action(std::string id, std::string name, std::string command) {
  models::Preset preset;
  preset.id = std::move(id);
  preset.name = std::move(name);
  preset.command = std::move(command);
  return preset;
}

std::string suggested_command(const Reply& reply, std::string_view name) {
  for (const auto& item : reply.value.items()) {
    const json::Value* found = item.find("name");
    if (found != nullptr && found->text() == name) return item.find("command")->text();
  }
  return "(no suggestion named " + std::string(name) + ")";
}

class BridgeInput : public BridgeTest {};

TEST_F(BridgeInput, ATypeScriptSuggestionRunsOnlyAnInstalledTsx) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // besides the script
    const char* command;
  };
  const std::string declared = R"({"devDependencies": {"tsx": "^4.19.0"}})";
  const std::string none = "(no suggestion named Check Links)";
  const Case cases[] = {
      // A Deno project, and a package without tsx: nothing could run the file.
      {{{"deno.json", "{}"}}, none.c_str()},
      {{{"package.json", "{}"}}, none.c_str()},
      {{{"package.json", declared}}, "npm exec --no -- tsx 'tools/check_links.ts'"},
      {{{"package.json", declared}, {"pnpm-lock.yaml", ""}}, "pnpm exec tsx 'tools/check_links.ts'"},
      {{{"package.json", declared}, {"yarn.lock", ""}}, "yarn exec tsx 'tools/check_links.ts'"},
      {{{"package.json", declared}, {"bun.lock", ""}},
       "bunx --no-install tsx 'tools/check_links.ts'"},
  };
  BridgeSession bridge(data(), std::nullopt, environment());
  int index = 0;
  for (const Case& c : cases) {
    const fs::path folder = root_ / ("project-" + std::to_string(index++));
    fs::create_directories(folder / "tools");
    write_file(folder / "tools" / "check_links.ts", "console.log('links');\n");
    for (const auto& [name, content] : c.files) write_file(folder / name, content);
    SCOPED_TRACE(c.command);

    Reply detected = bridge.call("detect_project", "{\"path\":\"" + folder.string() + "\"}");
    ASSERT_TRUE(detected.ok) << detected.error;
    models::Project project = as_project(detected.value);
    // An action saved in the old form stays exactly as saved.
    const models::Preset saved =
        action("old", "Old Links", "npx exec tsx 'tools/check_links.ts'");
    project.commands.push_back(saved);
    Reply stored = bridge.call("save_project", project_args(project));
    ASSERT_TRUE(stored.ok) << stored.error;

    Reply suggested =
        bridge.call("suggest_actions", "{\"projectId\":\"" + project.id + "\"}");
    ASSERT_TRUE(suggested.ok) << suggested.error;
    EXPECT_EQ(suggested_command(suggested, "Check Links"), c.command);

    Reply snapshot = bridge.call("snapshot");
    ASSERT_TRUE(snapshot.ok) << snapshot.error;
    const auto projects = as_snapshot(snapshot.value).projects;
    auto kept = std::ranges::find_if(projects, [&](const auto& p) { return p.id == project.id; });
    ASSERT_NE(kept, projects.end());
    ASSERT_FALSE(kept->commands.empty());
    EXPECT_EQ(kept->commands.back().command, saved.command);
  }
}

TEST_F(BridgeInput, AnUnreadableLineIsAnsweredUnderTheIdItStartsWith) {
  BridgeSession bridge(data());
  struct Case {
    const char* line;
    int id;
  };
  const Case cases[] = {
      {R"({"id":5,"command":"snapshot","args":{)", 5},
      // The members before the id are walked, strings and nesting included.
      {R"({"args":{"a":[1,2,{"b":"}\"]"}]},"id":9,"command":)", 9},
      {R"({"id":11,"command":12})", 11},
  };
  for (const Case& c : cases) {
    bridge.send_raw(c.line);
    Reply reply = bridge.await(c.id);
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error, "no reply");
  }
  bridge.send_raw("[1,2]");
  bridge.send_raw(R"({"command":"snapshot",)");
  EXPECT_TRUE(bridge.call("snapshot").ok);
  auto strays = bridge.stray_lines();
  EXPECT_EQ(std::ranges::count_if(strays,
                                  [](const std::string& l) { return l.starts_with("{\"id\":null,"); }),
            2)
      << "lines without a readable id are answered under null";
}

TEST_F(BridgeInput, AMessageOverTheBoundIsRefusedUnreadAndTheNextIsServed) {
  BridgeSession bridge(data());
  // 65 MiB of action text in one save.
  std::string line = R"({"id":7,"command":"save_project","args":{"project":{"id":"p","name":")";
  line.append(std::size_t{65} << 20, 'n');
  line += R"("}}})";
  bridge.send_raw(line);
  line.clear();
  line.shrink_to_fit();
  Reply refused = bridge.await(7, std::chrono::seconds(60));
  EXPECT_EQ(refused.error, "The message is larger than 64 MiB and was refused unread");
  EXPECT_TRUE(bridge.call("snapshot").ok);
}

TEST_F(BridgeInput, AProjectOverTheActionBoundIsRefused) {
  const fs::path folder = root_ / "project";
  fs::create_directories(folder);
  BridgeSession bridge(data());
  for (const std::size_t actions : {std::size_t{10000}, std::size_t{10001}}) {
    models::Project project;
    project.id = "p";
    project.name = "Big";
    project.path = folder.string();
    for (std::size_t i = 0; i < actions; ++i) {
      project.commands.push_back(action("a" + std::to_string(i), "Step", "true"));
    }
    Reply saved =
        bridge.await(bridge.send("save_project", project_args(project)), std::chrono::seconds(60));
    SCOPED_TRACE(actions);
    if (actions == 10000) {
      EXPECT_TRUE(saved.ok) << saved.error;
    } else {
      EXPECT_EQ(saved.error,
                "A project holds at most 10000 actions (its commands and suggestions together).");
    }
  }
}

TEST_F(BridgeInput, RunningOutOfMemoryAnswersTheCommandAndTheBridgeGoesOn) {
  // Under a limit of address space, a message within the bound that takes
  // far more memory to read than its size: 8 million numbers.
  BridgeSession bridge(data(), std::nullopt, {},
                       {"/bin/sh", "-c", "ulimit -v 1000000; exec \"$@\"", "sh"});
  ASSERT_TRUE(bridge.call("snapshot").ok) << bridge.standard_error();
  std::string line = R"({"id":3,"command":"snapshot","args":{"numbers":[0)";
  line.reserve(std::size_t{17} << 20);
  for (int i = 0; i < 8'000'000; ++i) line += ",0";
  line += "]}}";
  bridge.send_raw(line);
  line.clear();
  line.shrink_to_fit();
  Reply starved = bridge.await(3, std::chrono::seconds(120));
  EXPECT_EQ(starved.error, "Not enough memory to answer the command");
  EXPECT_TRUE(bridge.call("snapshot").ok) << "the bridge is still there";
  auto status = bridge.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace torvane::e2e
