/*
 * Runs suggestions() against real folders. Each case writes files into a fresh temporary directory
 * that serves as the project's path and may set the project's commands, suggestions or package
 * manager. It then compares the returned presets by name, command and icon through triples_of. The
 * fixture's suggested() helper checks that the call succeeded, reports the error text if it did
 * not, and lets the test go on with an empty list.
 */
#include "projects/suggestions.hpp"

#include <gtest/gtest.h>

#include "projects/actions_test_support.hpp"
#include "projects/detect.hpp"
#include "projects/git_fixture_test.hpp"
#include "projects/preset.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;
using testing::Triple;
using testing::triples_of;

class SuggestionsTest : public ::testing::Test {
 protected:
  // Runs before each test; the project's path is the temporary folder, so detection reads exactly
  // what the test wrote there.
  void SetUp() override {
    testing::isolate_git_configuration();
    project.path = folder.path();
  }

  // A failed call is recorded with its error text instead of stopping the test, and yields an
  // empty list.
  std::vector<models::Preset> suggested() {
    Result<std::vector<models::Preset>> list = suggestions(project);
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<models::Preset>{};
  }

  TemporaryDirectory folder;
  models::Project project;
};

// Suggestions come in this order: detected actions, then Make targets, then scripts.
TEST_F(SuggestionsTest, DetectedActionsThenMakeTargetsThenScripts) {
  folder.file("package.json", R"({"scripts": {"dev": "vite"}})");
  folder.file("Makefile", "build: deps\n\tcc main.c\n.PHONY: build\n");
  folder.file("scripts/db-seed.sh");
  const std::vector<models::Preset> list = suggested();
  EXPECT_EQ(triples_of(list), (std::vector<Triple>{
                                  {"Run Dev", "npm run 'dev'", "Development"},
                                  {"Build", "make 'build'", "Build"},
                                  {"Db Seed", "sh 'scripts/db-seed.sh'", "Database"},
                              }));
  // The project has no commands, so numbering starts at 0 and each sort_order equals its index.
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].sort_order, i);
  EXPECT_EQ(list[1].description, "Run the `build` Make target.");
  EXPECT_EQ(list[2].description, "Run scripts/db-seed.sh");
  EXPECT_EQ(list[2].icon, "Database");
}

// The project keeps the detected commands, so the renamed entry still matches its detected twin by
// ASCII-folded name and command, and is dropped. The entry with a changed command is not a repeat,
// so only it comes back. The Make target is dropped because it equals one of the project's
// suggestions.
TEST_F(SuggestionsTest, WhatTheProjectHasIsNotSuggestedAgain) {
  folder.file("package.json", R"({"scripts": {"dev": "", "lint": "", "test": ""}})");
  folder.file("Makefile", "clean:\n");
  project.commands = detect(folder.path())->commands;  // registered with its detected actions
  project.commands[1].name = "RUN LINTER";              // ASCII case is ignored
  project.commands[2].command = "npm test";             // a different command is not a repeat
  project.suggestions = {preset("clean", "make 'clean'", "Utilities")};
  EXPECT_EQ(triples_of(suggested()), (std::vector<Triple>{{"Run Tests", "npm run 'test'", "Test"}}));
}

// "ÉTÉ" and "été" differ only outside ASCII, so the project's command does not hide the Make
// target, and one suggestion remains.
TEST_F(SuggestionsTest, NonAsciiCaseIsNotIgnoredAgainstTheProject) {
  folder.file("Makefile", "\xc3\xa9t\xc3\xa9:\n");
  project.commands = {preset("\xc3\x89T\xc3\x89", "make '\xc3\xa9t\xc3\xa9'", "Utilities")};
  EXPECT_EQ(suggested().size(), 1u);
}

// The second "build:" line repeats the first in both name and command, so it is dropped. "Build:"
// has the same name but runs make 'Build', and the script runs sh, so both of those are kept.
TEST_F(SuggestionsTest, RepeatsWithinTheListKeepTheFirst) {
  folder.file("Makefile", "build:\nbuild: more\nBuild:\n");
  folder.file("scripts/build.sh");
  const std::vector<models::Preset> list = suggested();
  EXPECT_EQ(triples_of(list), (std::vector<Triple>{{"Build", "make 'build'", "Build"},
                                                   {"Build", "make 'Build'", "Utilities"},
                                                   {"Build", "sh 'scripts/build.sh'", "Utilities"}}));
}

// Joined, each project command reads "Xmake 'x'", the same as the suggestion's name followed by
// its command. Compared field by field, none of them matches, so the suggestion stays.
TEST_F(SuggestionsTest, ARepeatNeedsTheSameNameAndTheSameCommandNotTheSameJoinedText) {
  folder.file("Makefile", "x:\n");  // "X" with make 'x'
  project.commands = {preset("Xmake", " 'x'", "Custom"), preset("", "Xmake 'x'", "Custom")};
  EXPECT_EQ(triples_of(suggested()), (std::vector<Triple>{{"X", "make 'x'", "Utilities"}}));
}

// With three project commands, the suggestions are numbered 3, 4 and 5.
TEST_F(SuggestionsTest, NumberingFollowsTheProjectsCommands) {
  folder.file("Makefile", "a:\nb:\nc:\n");
  project.commands = {preset("x", "x", "Custom"), preset("y", "y", "Custom"), preset("z", "z", "Custom")};
  const std::vector<models::Preset> list = suggested();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].sort_order, 3u);
  EXPECT_EQ(list[1].sort_order, 4u);
  EXPECT_EQ(list[2].sort_order, 5u);
}

// A pnpm lock file alone does not change the runner; only the project's stored package_manager
// does.
TEST_F(SuggestionsTest, ScriptsUseTheStoredPackageManager) {
  folder.file("package.json", R"({"devDependencies": {"tsx": "^4"}})");
  folder.file("pnpm-lock.yaml");
  folder.file("bin/dev.ts");
  EXPECT_EQ(suggested().back().command, "npm exec --no -- tsx 'bin/dev.ts'");
  project.package_manager = "pnpm";
  EXPECT_EQ(suggested().back().command, "pnpm exec tsx 'bin/dev.ts'");
}

// 85 Make targets precede the script, which is then not suggested, so the last entry is still the
// final Make target.
TEST_F(SuggestionsTest, EightyEarlierEntriesLeaveNoRoomForScripts) {
  std::string makefile;
  for (int i = 0; i < 85; ++i) makefile += "target" + std::to_string(i) + ":\n";
  folder.file("Makefile", makefile);
  folder.file("scripts/x.sh");
  const std::vector<models::Preset> list = suggested();
  EXPECT_EQ(list.size(), 85u);  // Make targets are not limited
  EXPECT_EQ(list.back().command, "make 'target84'");
}

// Two Make targets and ninety scripts give exactly 80 suggestions in all.
TEST_F(SuggestionsTest, TheWalkStopsAtEightyEntries) {
  for (int i = 0; i < 90; ++i) folder.file("scripts/s" + std::to_string(i) + ".sh");
  folder.file("Makefile", "a:\nb:\n");
  EXPECT_EQ(suggested().size(), 80u);
}

// The error texts come from resolving the path: one for a missing path and one for a path that
// names a file.
TEST_F(SuggestionsTest, FailsOnlyWhereResolvingOrDetectingFails) {
  project.path = folder.path("missing");
  EXPECT_EQ(suggestions(project), fail("Cannot access directory: No such file or directory (os error 2)"));
  folder.file("file");
  project.path = folder.path("file");
  EXPECT_EQ(suggestions(project), fail("Select a directory, not a file."));
}

}  // namespace
}  // namespace torvane::projects
