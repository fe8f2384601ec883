/*
 * Checks shell_quote against exact strings, then runs printf through popen's shell and expects
 * each original text back.
 */
#include "projects/shell_quote.hpp"

#include <gtest/gtest.h>

namespace torvane::projects {
namespace {

TEST(ShellQuote, WrapsTheTextInOneSingleQuotedWord) {
  EXPECT_EQ(shell_quote("test:unit"), "'test:unit'");
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  // Each quote becomes its own escape, with empty quoted parts around them.
  EXPECT_EQ(shell_quote("''"), "''\\'''\\'''");
  EXPECT_EQ(shell_quote("$(rm -rf ~) `x` \"y\" \\ \n"), "'$(rm -rf ~) `x` \"y\" \\ \n'");
}

// The quoted word must come back unchanged through a real POSIX shell.
TEST(ShellQuote, SurvivesTheShell) {
  // The cases include blanks, a tab, a variable, glob characters, backslashes and a leading dash,
  // which printf receives as data after its %s format.
  for (const std::string text : {"it's", "a b\tc", "$HOME", "'", "\\'\\", "*?[]", "-n"}) {
    const std::string command = "printf %s " + shell_quote(text);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    // An exit status of 0 shows that the shell parsed the quoted word without error.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, text);
  }
}

}  // namespace
}  // namespace torvane::projects
