/*
 * Tests suggestions_visit by building files in a temporary folder and walking it from depth 0,
 * with that folder as both root and starting folder. The cases cover how each script's name,
 * command, category and icon are formed, and the shell chosen from a first line. They also cover
 * TypeScript gated on package.json and the package-manager forms, the Python interpreter choice,
 * which folders and files count, the depth limit and the entry cap. Within one test, later visits
 * see every file written by earlier steps, so cases that rewrite one path each find exactly one
 * script.
 */
#include "projects/script_files.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "projects/preset.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

// Each test gets a fresh temporary folder and a default Project, and some tests set
// project.package_manager before visiting.
class ScriptFilesTest : public ::testing::Test {
 protected:
  // The list is taken by value so a caller can seed earlier entries, as the cap test does; the
  // visit appends to it and returns it.
  std::vector<models::Preset> visit(std::vector<models::Preset> list = {}) {
    suggestions_visit(folder.path(), folder.path(), 0, project, list);
    return list;
  }
  // Linear search by exact name; the pointer points into `list` and is valid only while that list
  // lives, and nullptr is checked by ASSERT_NE before any use.
  const models::Preset* find(const std::vector<models::Preset>& list, std::string_view name) {
    for (const models::Preset& action : list) {
      if (action.name == name) return &action;
    }
    return nullptr;
  }

  // file() takes a path relative to the folder and creates the folders on the way, as the nested
  // "scripts/nested/deep" path relies on.
  TemporaryDirectory folder;
  models::Project project;
};

// Six files across the three folders, including an upper-case extension, a script four folders
// deep and a name with an apostrophe.
TEST_F(ScriptFilesTest, ScriptsGetNamesCommandsCategoriesAndIcons) {
  folder.file("scripts/db-seed.sh");
  folder.file("tools/release_notes.py");
  folder.file("bin/serve.MJS");
  folder.file("scripts/nested/deep/run-tests.cjs");
  folder.file("scripts/deploy_site.js");
  folder.file("scripts/it's.sh");
  const std::vector<models::Preset> list = visit();
  ASSERT_EQ(list.size(), 6u);

  // The name comes from the file name without its extension, split at "-" or "_" with each word
  // capitalized ("db-seed" gives "Db Seed"); the word "db" picks the Database category and icon.
  const models::Preset* seed = find(list, "Db Seed");
  ASSERT_NE(seed, nullptr);
  // The file is empty, so it has no "#!" line and runs under sh, with its path relative to the
  // project folder quoted as one word.
  EXPECT_EQ(seed->command, "sh 'scripts/db-seed.sh'");
  EXPECT_EQ(seed->category, "Database");
  EXPECT_EQ(seed->icon, "Database");
  EXPECT_EQ(seed->description, "Run scripts/db-seed.sh");
  EXPECT_EQ(seed->cwd, "");  // runs in the project folder, where the path is valid
  EXPECT_FALSE(seed->pinned);

  const models::Preset* notes = find(list, "Release Notes");
  ASSERT_NE(notes, nullptr);
  // No venv or .venv exists in the folder, so the interpreter is python3.
  EXPECT_EQ(notes->command, "python3 'tools/release_notes.py'");
  EXPECT_EQ(notes->category, "Utilities");
  EXPECT_EQ(notes->icon, "FileCode");
  EXPECT_EQ(notes->description, "Run tools/release_notes.py");

  // .MJS and .cjs run under node like .js; "tests" gives Test and "deploy" gives Deploy. In the
  // apostrophe case, quoting closes, escapes and reopens: 'scripts/it'\''s.sh'. The name "It's"
  // capitalizes only its first letter.
  const std::tuple<std::string, std::string, std::string> others[] = {
      {"Serve", "node 'bin/serve.MJS'", "Utilities"},
      {"Run Tests", "node 'scripts/nested/deep/run-tests.cjs'", "Test"},
      {"Deploy Site", "node 'scripts/deploy_site.js'", "Deploy"},
      {"It's", "sh 'scripts/it'\\''s.sh'", "Utilities"},
  };
  for (const auto& [name, command, category] : others) {
    const models::Preset* action = find(list, name);
    ASSERT_NE(action, nullptr) << name;
    EXPECT_EQ(action->command, command);
    EXPECT_EQ(action->category, category);
    EXPECT_FALSE(action->pinned);
    EXPECT_EQ(action->icon, "FileCode");
  }
}

// sh is dash on Debian: a script written for bash or zsh runs under the
// shell its first line names; any other first line keeps sh.
TEST_F(ScriptFilesTest, AShellScriptRunsUnderTheShellItsFirstLineNames) {
  // Each case rewrites the same file, so every visit finds exactly one script; "env -S bash -e"
  // keeps its "-e", while a non-shell interpreter, a plain line or an empty file fall back to sh.
  const std::pair<std::string, std::string> cases[] = {
      {"#!/bin/bash\nset -ex\n", "bash 'scripts/a.sh'"},
      {"#!/usr/bin/env bash\n", "bash 'scripts/a.sh'"},
      {"#!/usr/bin/env -S bash -e\n", "bash -e 'scripts/a.sh'"},
      {"#! /bin/zsh\n", "zsh 'scripts/a.sh'"},
      {"#!/usr/bin/env python3\n", "sh 'scripts/a.sh'"},
      {"echo no first line of its own\n", "sh 'scripts/a.sh'"},
      {"", "sh 'scripts/a.sh'"},
  };
  for (const auto& [content, command] : cases) {
    folder.file("scripts/a.sh", content);
    const std::vector<models::Preset> list = visit();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].command, command) << content;
  }
  // Renaming to "b.SH" shows that the extension is matched without regard to case and that the
  // first line is still read.
  folder.file("scripts/a.sh", "#!/bin/bash\n");
  std::filesystem::rename(folder.path("scripts/a.sh"), folder.path("scripts/b.SH"));
  EXPECT_EQ(visit().at(0).command, "bash 'scripts/b.SH'");
}

// "migrations" and "database" count as database words. "db" counts only as a whole word, so "db
// tool" is Database and "dbtool" is not. The multi-byte UTF-8 name keeps its TEST word, gets the
// Test category and has its hyphen turned into a blank.
TEST_F(ScriptFilesTest, DatabaseWordsAndUnicodeNames) {
  folder.file("scripts/migrations.py");
  folder.file("scripts/database-dump.sh");
  folder.file("scripts/db tool.sh");  // "db " with its blank
  folder.file("scripts/dbtool.sh");
  folder.file("scripts/\xc3\xa9t\xc3\xa9-TEST.sh");
  // Only the last extension is removed, and a dot does not start a new word, so "a.b.sh" gives
  // "A.b".
  folder.file("scripts/a.b.sh");
  const std::vector<models::Preset> list = visit();
  const std::pair<const char*, const char*> expected[] = {
      {"Migrations", "Database"}, {"Database Dump", "Database"}, {"Db Tool", "Database"},
      {"Dbtool", "Utilities"},    {"\xc3\x89t\xc3\xa9 TEST", "Test"}, {"A.b", "Utilities"},
  };
  ASSERT_EQ(list.size(), std::size(expected));
  for (const auto& [name, category] : expected) {
    const models::Preset* action = find(list, name);
    ASSERT_NE(action, nullptr) << name;
    EXPECT_EQ(action->category, category) << name;
  }
}

// Each form runs an installed tsx only: none may fetch a package.
TEST_F(ScriptFilesTest, TypeScriptRunsThroughThePackageManagerWithoutInstalling) {
  // With tsx declared, an empty or "npm" manager gives "npm exec --no --", pnpm and yarn give
  // "exec", and bun gives "bunx --no-install".
  folder.file("bin/dev.ts");
  folder.file("package.json", R"({"devDependencies": {"tsx": "^4.19.0"}})");
  const std::pair<const char*, const char*> cases[] = {
      {"", "npm exec --no -- tsx 'bin/dev.ts'"},
      {"npm", "npm exec --no -- tsx 'bin/dev.ts'"},
      {"pnpm", "pnpm exec tsx 'bin/dev.ts'"},
      {"yarn", "yarn exec tsx 'bin/dev.ts'"},
      {"bun", "bunx --no-install tsx 'bin/dev.ts'"},
      // A stored value this does not know is never spliced into the command.
      {"npx; rm -rf ~", "npm exec --no -- tsx 'bin/dev.ts'"},
  };
  for (const auto& [manager, command] : cases) {
    // The same project is reused, so each case only changes the manager; the one file and
    // package.json stay in place.
    project.package_manager = manager;
    EXPECT_EQ(visit().at(0).command, command) << manager;
  }
}

// A Deno project's tools, or a workspace whose TypeScript only its test
// runner loads: no tsx is installed, so none is proposed.
TEST_F(ScriptFilesTest, TypeScriptIsSuggestedOnlyWhereThePackageJsonDeclaresTsx) {
  // lint.js is suggested in every case. check_docs.ts is added only when dependencies or
  // devDependencies give tsx a string version. A null value, peerDependencies, a script named tsx,
  // other packages or unparseable JSON do not count.
  folder.file("tools/check_docs.ts");
  folder.file("tools/lint.js");
  project.package_manager = "pnpm";
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},  // no package.json (deno.json alone)
      {R"({"name": "x"})", false},
      {R"({"devDependencies": {"vitest": "^4.1.0", "typescript": "^5"}})", false},
      {R"({"dependencies": {"tsx": null}})", false},
      {R"({"scripts": {"tsx": "tsx"}, "peerDependencies": {"tsx": "*"}})", false},
      {R"({"devDependencies": {"tsx": "^4.19.0"}})", true},
      {R"({"dependencies": {"tsx": "4.19.2"}})", true},
      {"{not json", false},
  };
  // deno.json is written once and stays for every case, showing that it alone does not make
  // TypeScript runnable.
  folder.file("deno.json", "{}");
  for (const auto& [package_json, suggested] : cases) {
    // The nullptr case comes first, so no package.json exists yet; each later case overwrites the
    // file.
    if (package_json != nullptr) folder.file("package.json", package_json);
    std::vector<std::string> commands;
    for (const models::Preset& action : visit()) commands.push_back(action.command);
    std::vector<std::string> expected = {"node 'tools/lint.js'"};
    if (suggested) expected.insert(expected.begin(), "pnpm exec tsx 'tools/check_docs.ts'");
    // Both sides are sorted because the walk follows listing order, which is not fixed.
    std::sort(commands.begin(), commands.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(commands, expected) << (package_json ? package_json : "no package.json");
  }
}

// Python scripts run where the project's packages are: its virtual
// environment's interpreter, else python3 (there is no "python" on Debian).
TEST_F(ScriptFilesTest, PythonScriptsRunUnderTheProjectsInterpreter) {
  // The interpreter is chosen by what exists: python3 with no environment, then venv/bin/python
  // once it exists, then .venv/bin/python, which wins over venv when both are present. The
  // interpreter's path is quoted too.
  folder.file("scripts/seed_db.py");
  EXPECT_EQ(visit().at(0).command, "python3 'scripts/seed_db.py'");
  folder.file("venv/bin/python");
  EXPECT_EQ(visit().at(0).command, "'venv/bin/python' 'scripts/seed_db.py'");
  folder.file(".venv/bin/python");
  EXPECT_EQ(visit().at(0).command, "'.venv/bin/python' 'scripts/seed_db.py'");
}

// Every file is rejected. lib, the project folder itself and src/scripts are not counted folders.
// .rb is no script extension, ".sh" has no name before its extension and README has no extension.
// A symbolic link to a file and one to a folder are skipped, and real/ is not a counted folder.
TEST_F(ScriptFilesTest, OnlyScriptFilesUnderTheThreeFoldersCount) {
  folder.file("lib/x.sh");
  folder.file("x.sh");
  folder.file("scripts.sh");
  folder.file("scripts/x.rb");
  folder.file("scripts/.sh");  // no extension
  folder.file("scripts/README");
  folder.file("real/y.sh");
  folder.link("scripts/y.sh", folder.path("real/y.sh"));
  folder.link("scripts/linked", folder.path("real"));
  folder.file("src/scripts/z.sh");
  EXPECT_TRUE(visit().empty());
}

// Even below scripts/, the listed heavy folders are not entered, while a hidden folder not on that
// list is walked.
TEST_F(ScriptFilesTest, HeavyFoldersAreNotEnteredButOtherHiddenOnesAre) {
  for (const char* skipped : {"dist", ".git", "venv", "build", ".venv", "target", "vendor", "__pycache__",
                              "node_modules"}) {
    folder.file(std::string("scripts/") + skipped + "/x.sh");
  }
  folder.file("scripts/.hidden/found.sh");
  const std::vector<models::Preset> list = visit();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].command, "sh 'scripts/.hidden/found.sh'");
}

// scripts is at depth 1, so folder "4" is at depth 5 and its file is found; folder "5" would be
// depth 6 and is not entered.
TEST_F(ScriptFilesTest, TheWalkEntersSixLevels) {
  folder.file("scripts/1/2/3/4/five.sh");    // in a folder at depth 5
  folder.file("scripts/1/2/3/4/5/six.sh");   // at depth 6
  const std::vector<models::Preset> list = visit();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Five");
}

// With 30 scripts, 60 prior entries gain 20 to reach 80. Exactly 80 gain none, and 85 are left as
// they are, neither trimmed nor added to.
TEST_F(ScriptFilesTest, TheWalkStopsAtEightyEntriesCountingWhatCameBefore) {
  for (int i = 0; i < 30; ++i) folder.file("scripts/s" + std::to_string(i) + ".sh");
  std::vector<models::Preset> before(60, preset("x", "y", "z"));
  EXPECT_EQ(visit(before).size(), 80u);
  std::vector<models::Preset> full(80, preset("x", "y", "z"));
  EXPECT_EQ(visit(full).size(), 80u);
  std::vector<models::Preset> over(85, preset("x", "y", "z"));
  EXPECT_EQ(visit(over).size(), 85u);
}

}  // namespace
}  // namespace torvane::projects
