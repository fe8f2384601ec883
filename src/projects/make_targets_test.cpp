/*
 * Tests make_targets on Makefile texts and append_make_targets on temporary folders. The cases
 * cover which lines count as targets (first colon, assignment operators, variable references,
 * special targets), the fields of each action, categories taken from the name, the choice between
 * Makefile and makefile, and files that cannot be read. expect_commands compares only commands and
 * names_of only names.
 */
#include "projects/make_targets.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

// A Makefile text and the commands of the targets it gives.
struct TargetCase {
  std::string text;
  // Expected commands in line order; empty when no line gives a target.
  std::vector<std::string> commands;
};

void expect_commands(const std::vector<TargetCase>& cases) {
  for (const TargetCase& c : cases) {
    std::vector<std::string> commands;
    for (const models::Preset& target : make_targets(c.text)) commands.push_back(target.command);
    EXPECT_EQ(commands, c.commands) << c.text;
  }
}

// Keeps only the display names, which make_targets takes from action_label.
std::vector<std::string> names_of(const std::vector<models::Preset>& actions) {
  std::vector<std::string> names;
  for (const models::Preset& action : actions) names.push_back(action.name);
  return names;
}

TEST(MakeTargets, ATargetLineGivesAnUnpinnedMakeAction) {
  const std::vector<models::Preset> targets = make_targets("build: deps\n\tcc -o app main.c\n");
  ASSERT_EQ(targets.size(), 1u);
  const models::Preset& build = targets[0];
  EXPECT_EQ(build.name, "Build");
  EXPECT_EQ(build.command, "make 'build'");
  EXPECT_EQ(build.category, "Build");
  EXPECT_EQ(build.description, "Run the `build` Make target.");
  EXPECT_FALSE(build.pinned);
  // make_targets sets neither icon nor environment, so these come from preset.
  EXPECT_EQ(build.icon, "Terminal");
  EXPECT_EQ(build.environment, "Local");
}

TEST(MakeTargets, OnlyPlainNamesBeforeTheFirstColonCount) {
  // Only "  all  : app\r\n", "install:" and "last:" survive. ".PHONY" starts with ".", "# comment"
  // with "#", "%.o" holds "%", and the recipe line holds a tab. "CFLAGS :=" is an assignment, and
  // "X = a" holds "=" and blanks. ": nothing" leaves an empty name, and "no colon here" has no
  // colon. "last:" shows that a final line without a newline still counts.
  const std::vector<models::Preset> targets = make_targets(
      ".PHONY: all test\n"
      "# comment: here\n"
      "%.o: %.c\n"
      "\techo a: b\n"
      "CFLAGS := -O2\n"
      "X = a:b\n"
      "  all  : app\r\n"
      ": nothing\n"
      "no colon here\n"
      "install:\n"
      "last:");
  std::vector<std::string> commands;
  for (const models::Preset& target : targets) commands.push_back(target.command);
  EXPECT_EQ(commands, (std::vector<std::string>{"make 'all'", "make 'install'", "make 'last'"}));
  EXPECT_EQ(targets[0].name, "All");
}

// A Makefile that opens with its variables, as poetry and uv projects write
// them: no assignment is a target, whatever its operator, and the rules after
// them still are.
TEST(MakeTargets, AssignmentsAreNotTargets) {
  // For "?=", "+=", "!=" and "=", the first colon lies in the value, so the text before it holds
  // "=" and is rejected as a name. In "check: CFLAGS := -g" the first colon is followed by a
  // blank, so the line stays a rule.
  const std::vector<TargetCase> cases = {
      {"run := poetry run\n", {}},
      {"CFLAGS := -O2\n", {}},
      {"CFLAGS:=-O2\n", {}},
      {"PY ::= python3\n", {}},
      {"IMMEDIATE :::= $(shell date)\n", {}},
      {"URL := http://example.com:8080/x\n", {}},
      {"CC ?= cc:x\n", {}},
      {"LDFLAGS += -L/opt/lib:x\n", {}},
      {"FILES != ls src:x\n", {}},
      {"NAME = a:b\n", {}},
      {"install:: all\n", {"make 'install'"}},    // a double-colon rule
      {"check: CFLAGS := -g\n", {"make 'check'"}},  // a target-specific assignment
      {"run := poetry run\nPY ?= python3\n\ntest:\n\t$(run) pytest\n", {"make 'test'"}},
  };
  expect_commands(cases);
}

// Lines as lua's and lz4's makefiles write them: targets named through a
// variable and special targets are nothing to run; the plain ones stay.
TEST(MakeTargets, NamesMakeCannotTakeAsAGoalAreLeftOut) {
  // A rule naming several targets, like "lib lib-release lib-release-mt", gives nothing, since the
  // text before its colon holds blanks.
  const std::vector<TargetCase> cases = {
      {"$(CORE_T): $(CORE_O) $(AUX_O) $(LIB_O)\n", {}},
      {"$(LUA_T): $(LUA_O) $(LUA_A)\n", {}},
      {"$(ALL_O): makefile\n", {}},
      {"$(V)$(VERBOSE).SILENT:\n", {}},
      {"${BUILD_DIR}/lib: ${SRC}\n", {}},
      {"lib$(EXT): x.o\n", {}},
      {"$x:\n", {}},
      {"cost$$: a\n", {}},
      {".SILENT:\n", {}},
      {".PHONY: default all clean\n", {}},
      {".DEFAULT:\n", {}},
      {".DEFAULT_GOAL := all\n", {}},
      {"all:\t$(ALL_T)\n", {"make 'all'"}},
      {"o:\t$(ALL_O)\n", {"make 'o'"}},
      {"lapi.o: lapi.c lprefix.h lua.h luaconf.h\n", {"make 'lapi.o'"}},
      {"default: lib-release\n", {"make 'default'"}},
      {"linux-readline:\n\t$(MAKE) $(ALL) SYSCFLAGS=\"-DLUA_USE_LINUX\"\n", {"make 'linux-readline'"}},
      {"lib lib-release lib-release-mt: liblz4.a\n", {}},
      {"test-lz4: lz4\n", {"make 'test-lz4'"}},
  };
  expect_commands(cases);
}

TEST(MakeTargets, CategoryIsTakenFromTheNameAsWritten) {
  const std::vector<models::Preset> targets =
      make_targets("test-build:\nbuild-deploy:\ndeploy-prod:\nTest:\nclean:\n");
  const std::vector<std::string> categories = [&] {
    std::vector<std::string> out;
    for (const auto& target : targets) out.push_back(target.category);
    return out;
  }();
  // The searches run test, build, deploy in turn, so "test-build" is Test and "build-deploy" is
  // Build. "Test" misses the case-sensitive search.
  EXPECT_EQ(categories, (std::vector<std::string>{"Test", "Build", "Deploy", "Utilities", "Utilities"}));
  const models::Preset& deploy = targets[2];
  EXPECT_EQ(deploy.name, "Deploy Prod");
  EXPECT_TRUE(deploy.confirmation);
  EXPECT_EQ(deploy.confirmation_mode, "Only in Production");
  EXPECT_FALSE(deploy.pinned);
}

TEST(MakeTargets, TheFileIsMakefileOrElseMakefileInLowerCase) {
  TemporaryDirectory folder;
  std::vector<models::Preset> list;
  append_make_targets(folder.path(), list);
  EXPECT_TRUE(list.empty());

  folder.file("makefile", "lower:\n");
  append_make_targets(folder.path(), list);
  EXPECT_EQ(names_of(list), std::vector<std::string>{"Lower"});

  // With only makefile present it is read. Once Makefile exists, Makefile wins.
  folder.file("Makefile", "upper:\n");
  // Cleared because append_make_targets adds to whatever the list already holds.
  list.clear();
  append_make_targets(folder.path(), list);
  EXPECT_EQ(names_of(list), std::vector<std::string>{"Upper"});
}

TEST(MakeTargets, UnreadableMakefilesGiveNothing) {
  TemporaryDirectory folder;
  folder.dir("Makefile");  // exists, so makefile is not consulted
  folder.file("makefile", "lower:\n");
  std::vector<models::Preset> list;
  append_make_targets(folder.path(), list);
  EXPECT_TRUE(list.empty());

  TemporaryDirectory latin1;
  // The file is not valid UTF-8, so read_manifest refuses it and no target is read.
  latin1.file("Makefile", "caf\xe9:\n");
  append_make_targets(latin1.path(), list);
  EXPECT_TRUE(list.empty());

  TemporaryDirectory fifo;
  fifo.fifo("Makefile");
  append_make_targets(fifo.path(), list);  // must not wait for a writer
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace torvane::projects
