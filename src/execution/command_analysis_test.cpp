/*
 * Exercises the command-analysis readers with table-driven cases, each pairing a command with its
 * expected answer and streaming the command into any failure message so the failing row is named.
 * The cases pin down the edges the readers rely on: which characters split words, case-sensitive
 * vocabulary matches, removal of only one plain pair of single quotes, and that options, double
 * quotes, escaped quotes, empty quotes and unlisted tools all yield nothing.
 */
#include "execution/command_analysis.hpp"

#include <gtest/gtest.h>

namespace torvane::execution {
namespace {

TEST(CommandWords, SplitsOnUnicodeWhiteSpace) {
  using Words = std::vector<std::string_view>;
  // Tab, no-break space, em space and the trailing line feed all split, and leading blanks add no
  // empty word.
  EXPECT_EQ(command_words("  npm\trun\u00a0dev\u2003--port 3000\n"),
            (Words{"npm", "run", "dev", "--port", "3000"}));
  EXPECT_EQ(command_words(""), Words{});
  // Text made only of white space, an ideographic space included, gives no words.
  EXPECT_EQ(command_words(" \u3000 "), Words{});
  // A non-ASCII letter is not white space, so the word stays whole.
  EXPECT_EQ(command_words("caf\u00e9 x"), (Words{"caf\u00e9", "x"}));
}

TEST(DestructiveMarker, LowerCasedCommandHoldsAMarker) {
  struct Case {
    const char* command;
    bool expected;
  };
  // "rm file.txt" fails because the "rm -" marker needs the dash; lower-casing lets the upper-case
  // RM and DROP DATABASE rows match.
  const Case cases[] = {
      {"RM -RF build", true},
      {"git reset --hard HEAD~1", true},
      {"git push --force origin main", true},
      {"docker volume rm data", true},
      {"psql -c 'DROP DATABASE app'", true},
      {"Terraform Destroy -auto-approve", true},
      {"rm -rf a && terraform destroy", true},
      {"npm run build", false},
      {"rm file.txt", false},
      {"git push origin main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_destructive_marker(c.command), c.expected) << c.command;
}

TEST(PlainWordsAndBuiltins, Vocabulary) {
  EXPECT_TRUE(is_plain_word("./bin/run"));
  EXPECT_TRUE(is_plain_word("node_1.2-x"));
  EXPECT_FALSE(is_plain_word("$HOME/bin"));
  EXPECT_FALSE(is_plain_word("FOO=1"));
  // The accented letter is not an ASCII letter, so the word is not plain.
  EXPECT_FALSE(is_plain_word("caf\u00e9"));
  for (const char* builtin : {".", "cd", "echo", "export", "continue", "command", "umask"}) {
    EXPECT_TRUE(is_shell_builtin(builtin)) << builtin;
  }
  // Builtin lookup is an exact, case-sensitive match.
  EXPECT_FALSE(is_shell_builtin("Echo"));
  EXPECT_FALSE(is_shell_builtin("source"));
}

TEST(InterpreterScript, SecondWordOfAnInterpreterCommand) {
  struct Case {
    const char* command;
    std::optional<std::string> script;
  };
  // '--inspect' is unquoted before the dash check and so is refused; double quotes and the '\''
  // escape are never removed and fail the character check.
  const Case cases[] = {
      {"python3 manage.py runserver", "manage.py"},
      {"bash /abs/deploy.sh", "/abs/deploy.sh"},
      {"sh ../up.sh", "../up.sh"},
      {"node server.js", "server.js"},
      {"python -m pytest", std::nullopt},
      {"node --inspect app.js", std::nullopt},
      {"ruby 'quoted.rb'", "quoted.rb"},
      {"node 'scripts/check.js'", "scripts/check.js"},
      {"node '--inspect'", std::nullopt},
      {"ruby \"quoted.rb\"", std::nullopt},
      {"sh 'it'\\''s.sh'", std::nullopt},
      {"sh ''", std::nullopt},
      {"python3", std::nullopt},
      {"deno run x.ts", std::nullopt},
      {"Python x.py", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(interpreter_script(c.command), c.script) << c.command;
}

TEST(PackageScript, DirectNamesAndRun) {
  struct Case {
    const char* command;
    std::optional<std::string> script;
  };
  // 'dev with a single quote and '' stay as written and fail; "npm install" names neither a direct
  // script nor run.
  const Case cases[] = {
      {"npm run dev", "dev"},
      {"yarn test", "test"},
      {"pnpm build --filter web", "build"},
      {"bun run db:migrate", "db:migrate"},
      {"npm start", "start"},
      {"npm install", std::nullopt},
      {"npm run", std::nullopt},
      {"npm run 'dev'", "dev"},
      {"yarn run 'test:unit'", "test:unit"},
      {"npm 'test'", "test"},
      {"npm run \"dev\"", std::nullopt},
      {"npm run 'it'\\''s'", std::nullopt},
      {"npm run ''", std::nullopt},
      {"npm run 'dev", std::nullopt},
      {"npm run $SCRIPT", std::nullopt},
      {"npx vite", std::nullopt},
      {"npm", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(package_script(c.command), c.script) << c.command;
}

}  // namespace
}  // namespace torvane::execution
