/*
 * Tests the login-shell PATH code from its pure helpers up to the cached cell. Flag choice, shell
 * choice and marker parsing run without processes. The probe tests run fake shells, written as
 * /bin/sh scripts in a temporary directory. Cell tests count probe calls and shell starts to
 * confirm the once-only rule, and ExecutionPath changes this process's PATH, which SavedPath
 * restores, to check the fall-backs.
 */
#include "execution/launch_path.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::execution {
namespace {

using namespace std::chrono_literals;
using support::testing::TemporaryDirectory;
using support::testing::read_file;

TEST(UnixCommand, LoginFlagDependsOnTheShellsLastComponent) {
  struct Case {
    const char* shell;
    const char* flag;
  };
  // "zsh-5.9" and "Bash" show the name must match exactly, and the trailing slash leaves an empty
  // last component.
  const Case cases[] = {
      {"/bin/bash", "-lic"},      {"/usr/bin/zsh", "-lic"},  {"/opt/homebrew/bin/fish", "-lic"},
      {"/bin/sh", "-lc"},         {"/bin/dash", "-lc"},      {"/usr/local/bin/zsh-5.9", "-lc"},
      {"/bin/Bash", "-lc"},       {"/bin/bash/", "-lc"},
  };
  for (const auto& c : cases) {
    auto command = unix_command(c.shell, kPrintPathCommand);
    EXPECT_EQ(command, (ShellCommand{c.shell, {c.flag, std::string(kPrintPathCommand)}})) << c.shell;
  }
}

TEST(UnixCommand, PrintCommandIsTheFixedTextWithLiteralBackslashZeros) {
  // 23 characters, because the backslashes are literal: the shell's printf, not the C++ compiler,
  // turns each \0 into a NUL byte.
  EXPECT_EQ(kPrintPathCommand.size(), 23u);
  EXPECT_EQ(kPrintPathCommand, std::string_view("printf '\\0%s\\0' \"$PATH\""));
}

TEST(ChooseLoginShell, UsesOnlyAnAbsolutePathToARegularFile) {
  TemporaryDirectory tree;
  auto shell = tree.file("bin/zsh", "", 0755);
  auto linked = tree.link("bin/linked-zsh", shell);
  tree.dir("bin/folder");
  // A name that is not valid UTF-8; it is rejected before stat is ever called.
  auto not_utf8 = tree.file("bin/sh\xff", "", 0755);

  EXPECT_EQ(choose_login_shell(std::nullopt), "/bin/sh");
  EXPECT_EQ(choose_login_shell("zsh"), "/bin/sh");
  EXPECT_EQ(choose_login_shell(""), "/bin/sh");
  EXPECT_EQ(choose_login_shell((tree / "bin/missing").string()), "/bin/sh");
  EXPECT_EQ(choose_login_shell((tree / "bin/folder").string()), "/bin/sh");
  EXPECT_EQ(choose_login_shell(not_utf8.string()), "/bin/sh");
  EXPECT_EQ(choose_login_shell(shell.string()), shell.string());
  // A link is accepted and returned as given, not resolved to its target.
  EXPECT_EQ(choose_login_shell(linked.string()), linked.string());
}

TEST(PathFromProbeOutput, TakesTheTextBetweenTheMarkers) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view output;
    std::optional<std::string> path;
  };
  // The rows use the sv suffix because a plain literal would end at its first NUL.
  const Case cases[] = {
      {"Welcome!\n\0/usr/bin:/bin\0bye\n"sv, "/usr/bin:/bin"},
      {"banner\0/only/one\n"sv, "/only/one\n"},  // no second marker: to the end, unchanged
      {"\0 /a \0"sv, " /a "},
      {"\0\0"sv, std::nullopt},
      {"no marker at all"sv, std::nullopt},
      {""sv, std::nullopt},
      {"\0/bad\xff\0"sv, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_probe_output(c.output), c.path) << c.output;
}

TEST(ProbeLoginShellPath, ReturnsTheShellsPathAndIgnoresBanners) {
  TemporaryDirectory tree;
  // Named bash so the probe passes -lic; the fake records it, prints banners
  // around the real command and runs that command.
  auto shell = tree.script("bin/bash", "echo \"$1\" > \"" + (tree / "flag").string() +
                                           "\"\necho banner\n/bin/sh -c \"$2\"\necho trailer");
  // The script exits with the status of its last echo, so the probe succeeds. The printed PATH
  // comes from the inherited environment, hence the comparison with this process's PATH.
  auto path = probe_login_shell_path(shell.string(), 5s);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, std::getenv("PATH"));
  EXPECT_EQ(read_file(tree / "flag"), "-lic\n");
}

TEST(ProbeLoginShellPath, FailuresGiveTheAbsentValue) {
  TemporaryDirectory tree;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> expected;
  };
  // one-nul succeeds and keeps everything after the first NUL, newline included. exit-status-1 and
  // killed-by-signal print a valid value but end unsuccessfully, so it is discarded.
  const Case cases[] = {
      {"exit-status-1", "printf '\\0/printed/anyway\\0'\nexit 1", std::nullopt},
      {"killed-by-signal", "printf '\\0/printed\\0'\nkill -9 $$", std::nullopt},
      {"one-nul", "printf 'hello\\0/only/one\\n'", "/only/one\n"},
      {"no-nul", "echo /usr/bin", std::nullopt},
  };
  for (const auto& c : cases) {
    auto shell = tree.script(std::string("bin/") + c.name, c.body);
    EXPECT_EQ(probe_login_shell_path(shell.string(), 5s), c.expected) << c.name;
  }
  // A program that does not exist fails to start and also gives the absent value.
  EXPECT_EQ(probe_login_shell_path((tree / "bin/missing").string(), 5s), std::nullopt);
}

TEST(ProbeLoginShellPath, RunsInItsOwnSession) {
  TemporaryDirectory tree;
  // Field 6 of /proc/<pid>/stat is the session id, which equals the shell's own pid only when the
  // shell leads a new session.
  auto shell = tree.script("bin/sh",
                           "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                           "if [ \"$sid\" = \"$$\" ]; then printf '\\0own\\0'; else printf '\\0shared\\0'; fi");
  EXPECT_EQ(probe_login_shell_path(shell.string(), 5s), "own");
}

TEST(ProbeLoginShellPath, HangingStartUpIsKilledAtTheLimitAndNeverProbedAgain) {
  TemporaryDirectory tree;
  // The sleeping grandchild keeps the output pipe open after the shell dies,
  // far longer than the bound below, which only catches a probe that waits.
  const auto holder = tree / "holder";
  // The shell waits on its sleep, so only the 200 ms limit ends the probe.
  auto shell = tree.script("bin/zsh", "sleep 120 &\necho $! > '" + holder.string() +
                                          "'\nwait\nprintf '\\0/late\\0'");
  int probes = 0;
  LoginShellPathCell cell([&] {
    ++probes;
    return probe_login_shell_path(shell.string(), 200ms);
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(cell.get(), std::nullopt);
  // The 60 s bound is well under the 120 s sleep, so it fails only if the probe waits for the pipe
  // to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  // Kills the orphaned sleeper the script started, when its pid was recorded.
  if (const pid_t pid = std::atoi(read_file(holder).c_str()); pid > 0) ::kill(pid, SIGKILL);
  // The cached absent outcome is reused here and by execution_path below, so probes stays at one.
  EXPECT_EQ(cell.get(), std::nullopt);
  EXPECT_EQ(execution_path(cell), std::getenv("PATH"));
  EXPECT_EQ(probes, 1);
}

TEST(LoginShellPathCell, SimultaneousFirstCallersShareOneShell) {
  TemporaryDirectory tree;
  auto starts = tree / "starts";
  auto shell = tree.script("bin/sh", "echo started >> \"" + starts.string() +
                                         "\"\nsleep 0.3\nprintf '\\0/shared/path\\0'");
  LoginShellPathCell cell([&] { return probe_login_shell_path(shell.string(), 5s); });
  // The barrier releases both threads together so that both race for the first probe; the jthreads
  // join at the end of the block.
  std::barrier start(2);
  std::optional<std::string> first, second;
  {
    std::jthread a([&] { start.arrive_and_wait(); first = cell.get(); });
    std::jthread b([&] { start.arrive_and_wait(); second = cell.get(); });
  }
  EXPECT_EQ(first, "/shared/path");
  EXPECT_EQ(second, "/shared/path");
  // A single line means a single shell start; the 0.3 s sleep keeps the first probe running while
  // the second caller arrives.
  EXPECT_EQ(read_file(starts), "started\n");
}

// Restores PATH when the scope ends, but only when PATH was set at construction.
class SavedPath {
 public:
  SavedPath() {
    if (const char* value = std::getenv("PATH")) saved_ = value;
  }
  ~SavedPath() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ExecutionPath, FallsBackToTheApplicationsPathThenToEmpty) {
  SavedPath saved;
  // Cells built from lambdas return fixed outcomes without starting any shell.
  LoginShellPathCell probed([] { return std::optional<std::string>("/login/bin"); });
  LoginShellPathCell failed([] { return std::optional<std::string>(); });

  ::setenv("PATH", "/own/bin", 1);
  EXPECT_EQ(execution_path(probed), "/login/bin");
  EXPECT_EQ(execution_path(failed), "/own/bin");
  // A failed probe reads the application's PATH afresh at every call.
  ::setenv("PATH", "/changed/bin", 1);
  EXPECT_EQ(execution_path(failed), "/changed/bin");
  ::setenv("PATH", "/bad\xff", 1);
  // PATH that is not valid UTF-8 gives an empty string rather than its bytes.
  EXPECT_EQ(execution_path(failed), "");
  ::unsetenv("PATH");
  EXPECT_EQ(execution_path(failed), "");
}

}  // namespace
}  // namespace torvane::execution
