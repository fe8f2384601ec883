/*
 * Tests start_tree and RunTree against real processes, with no mocks. Each test starts a tree
 * under /bin/sh and observes it through the leader's pipes, the reaper's report and /proc, using
 * the marker listings from tree_test_support.hpp. Teardown follows one order: end(), then
 * wait_ended, which is true once the reaper has reported the tree empty. Cases that drop the tree
 * or close the socket check the other ways a tree can be ended.
 */
#include "reaper/run_tree.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reaper/tree_test_support.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::reaper {
namespace {

using namespace std::chrono_literals;
using testing::survivors;

// Every wait on the reaper or on /proc is bounded by this, so a reaper that never reports fails
// the test instead of hanging it.
constexpr auto kPatience = 60s;  // a hang bound only

// By default the script inherits this test's environment, so its PATH still finds setsid, sleep
// and the other tools the scripts call.
Launch shell(const std::string& script, std::vector<std::string> environment = support::current_environment()) {
  return {"/bin/sh", {"-c", script}, std::move(environment), "/"};
}

// Loops until read returns 0, which is end of file once every holder of the pipe's write end has
// closed it, or until read fails. The descriptor closes when the UniqueFd argument is dropped.
std::string read_all(support::UniqueFd fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// The parent of `pid` as /proc tells it; -1 when it is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // getline fails once the process is gone and /proc has no stat file for it, which gives -1.
  if (!std::getline(stat, line)) return -1;
  // The command name in parentheses may itself hold ")" or spaces, so the search starts from the
  // last ")". For "42 (sh) S 7 …", close is 6 and close + 4 skips ") S " to land on the parent id,
  // 7.
  const auto close = line.rfind(')');
  return static_cast<pid_t>(std::stol(line.substr(close + 4)));
}

TEST(RunTree, RelaysTheLeadersEndAndOutput) {
  struct Case {
    const char* name;
    Launch launch;
    std::optional<int> code;
    std::optional<int> signal;
    std::string out;
    std::string err;
  };
  // The env case shows the leader gets exactly the launch's environment and nothing added. The pwd
  // case shows the launch's working directory is applied.
  const Case cases[] = {
      {"an exit code", shell("echo out; echo err >&2; exit 3"), 3, std::nullopt, "out\n", "err\n"},
      {"a signal", shell("kill -SEGV $$"), std::nullopt, SIGSEGV, "", ""},
      {"exactly the environment given", {"/usr/bin/env", {}, {"ONLY=1"}, "/"}, 0, std::nullopt, "ONLY=1\n", ""},
      {"the working directory", {"/bin/pwd", {}, {}, "/usr"}, 0, std::nullopt, "/usr\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = start_tree(c.launch);
    ASSERT_TRUE(tree) << tree.error().error;
    EXPECT_GT(tree->pid(), 0);
    // The leader is the reaper's child, never the reaper itself.
    EXPECT_NE(tree->pid(), tree->reaper());
    // Both pipes are drained before the wait, so each holds exactly what the leader wrote.
    EXPECT_EQ(read_all(tree->take_stdout()), c.out);
    EXPECT_EQ(read_all(tree->take_stderr()), c.err);
    const auto ended = tree->wait_for(kPatience);
    ASSERT_TRUE(ended && *ended);
    // A status carries either a code or a signal: the SIGSEGV case has no code.
    EXPECT_EQ((*ended)->code, c.code);
    EXPECT_EQ((*ended)->signal, c.signal);
    tree->end();
    EXPECT_TRUE(tree->wait_ended(kPatience));
  }
}

TEST(RunTree, ALeaderThatCannotStartIsAnError) {
  support::testing::TemporaryDirectory folder;
  const auto plain = folder.root() / "plain";
  std::ofstream(plain) << "not a program\n";
  const struct {
    const char* name;
    Launch launch;
    int error;
  } cases[] = {
      {"no such program", {"/no/such/program", {}, {}, "/"}, ENOENT},
      {"not executable", {plain.string(), {}, {}, "/"}, EACCES},
      {"no such working directory", {"/bin/true", {}, {}, "/no/such/folder"}, ENOENT},
  };
  for (const auto& c : cases) {
    auto tree = start_tree(c.launch);
    ASSERT_FALSE(tree) << c.name;
    EXPECT_EQ(tree.error().error, c.error) << c.name;
    // A `reaper` flag of false places the errno on the command's start, not on the reaper's own.
    EXPECT_FALSE(tree.error().reaper) << c.name;
  }
}

// Whatever a process chose, once its parent has gone it is the reaper's.
TEST(RunTree, EveryOrphanIsAdoptedByTheRunsReaper) {
  support::testing::TemporaryDirectory folder;
  const std::string marker = testing::unique_marker();
  std::string command;
  // Every way's fragment returns at once, so the leader starts all the long-lived processes and
  // then exits 0.
  for (const testing::Way& way : testing::ways_of_starting(marker, folder.root())) command += way.command + "\n";
  auto tree = start_tree(shell(command + "exit 0"));
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->wait_for(kPatience));
  // The leader has ended: every process left is an orphan, parented to the
  // reaper (a re-forking one after each of its forks).
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool adopted = false;
  while (!adopted && std::chrono::steady_clock::now() < deadline) {
    const auto alive = testing::marked_processes(marker);
    // parent_of gives -1 for a process that exits between the listing and its read, which fails
    // this round, and the loop tries again.
    adopted = alive.size() >= 10;
    for (pid_t pid : alive) adopted = adopted && parent_of(pid) == tree->reaper();
  }
  EXPECT_TRUE(adopted) << "not every orphan is the reaper's child";
  tree->end();
  EXPECT_TRUE(tree->wait_ended(kPatience));
  // survivors merges twenty listings, so the re-forking process is caught even when one listing
  // misses it mid-fork.
  EXPECT_EQ(survivors(marker), std::set<pid_t>{});
}

// Each way of starting children, and each end the app can give a tree:
// nothing with the case's marker is left once the reaper has ended it.
TEST(RunTree, EndingATreeLeavesNothingOfIt) {
  support::testing::TemporaryDirectory folder;
  enum class End { kEnd, kSocketClosed, kDropped };
  const struct {
    const char* name;
    End end;
  } ends[] = {{"told to end", End::kEnd}, {"the app's end of the socket closed", End::kSocketClosed},
              {"the tree dropped", End::kDropped}};
  std::vector<std::future<void>> cases;
  for (const auto& end : ends) {
    // This list is built only to count the ways. Each task builds its own list again with its own
    // marker.
    for (const testing::Way& way : testing::ways_of_starting("0", folder.root())) {
      // The index is taken before push_back, so it runs from 0 to 3 × 11 − 1, grouped by end. For
      // example, 13 = 1 × 11 + 2 gives the nohup way under the closed-socket end.
      cases.push_back(std::async(std::launch::async, [&folder, end, index = cases.size()] {
        const std::string marker = testing::unique_marker();
        const testing::Way way = testing::ways_of_starting(marker, folder.root())[index % 11];
        SCOPED_TRACE(std::string(way.name) + ", " + end.name);
        // The exec'd sleep keeps the leader running, so the tree is ended while its leader lives.
        auto tree = start_tree(shell(way.command + "\nexec /bin/sleep 600"));
        ASSERT_TRUE(tree);
        // Without this wait, an empty survivors set could simply mean the way had not started yet.
        ASSERT_TRUE(testing::await_marked(marker)) << "never started";
        // The pid is saved before the drop resets the RunTree's fields.
        const pid_t reaper = tree->reaper();
        switch (end.end) {
          case End::kEnd:
            tree->end();
            EXPECT_TRUE(tree->wait_ended(kPatience));
            break;
          case End::kSocketClosed:
            ::shutdown(tree->control()->fd(), SHUT_WR);
            // The reaper exits only once the tree is gone.
            tree->wait_for(kPatience);
            EXPECT_FALSE(tree->wait_ended(kPatience)) << "no report is owed to an app that has gone";
            break;
          case End::kDropped:
            *tree = RunTree();
            // Signal 0 sends nothing and only tests whether the pid exists. Since dropping reaps
            // the reaper, it should be gone.
            EXPECT_NE(::kill(reaper, 0), 0) << "the reaper is still there";
            break;
        }
        EXPECT_EQ(survivors(marker), std::set<pid_t>{});
        // Removes whatever a failed case left behind, so it cannot outlive the test.
        testing::kill_marked(marker);
      }));
      (void)way;
    }
  }
  // The tasks capture `folder` by reference, so all of them must finish before it goes out of
  // scope.
  for (auto& c : cases) c.get();
}

TEST(RunTree, SignalsReachWhatLeftTheGroupAndSpareTheReaper) {
  support::testing::TemporaryDirectory folder;
  const auto seen = folder.root() / "seen";
  // A child in a session of its own that tells of SIGTERM, and a leader that
  // sends SIGTERM to its parent, the reaper, first.
  const std::string script = "setsid /bin/sh -c \"trap 'echo term > " + seen.string() +
                             ".tmp; mv " + seen.string() + ".tmp " + seen.string() +
                             "; exit 0' TERM; echo ready; while :; do sleep 0.05; done\" & "
                             "kill -TERM $PPID; exec /bin/sleep 600";
  auto tree = start_tree(shell(script));
  ASSERT_TRUE(tree);
  support::UniqueFd out = tree->take_stdout();
  char byte;
  // The one byte is the first of "ready", which the child prints after setting its trap, so
  // SIGTERM cannot come before the trap.
  ASSERT_EQ(::read(out.get(), &byte, 1), 1);  // the trap is set
  tree->signal(SIGTERM);
  const auto ended = tree->wait_for(kPatience);
  ASSERT_TRUE(ended && *ended) << "the reaper did not outlive its SIGTERM";
  // The leader, exec'd into sleep, dies of the SIGTERM sent to its group.
  EXPECT_EQ((*ended)->signal, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(std::filesystem::exists(seen)) << "SIGTERM never reached the child that left the group";
  tree->end();
  EXPECT_TRUE(tree->wait_ended(kPatience));
}

TEST(RunTree, WithoutItsReaperAWaitEndsInAnError) {
  auto tree = start_tree(shell("exec /bin/sleep 600"));
  ASSERT_TRUE(tree);
  const pid_t leader = tree->pid();
  // SIGKILL ends the reaper at once, so it sends no report.
  ASSERT_EQ(::kill(tree->reaper(), SIGKILL), 0);
  const auto ended = tree->wait_for(kPatience);
  ASSERT_TRUE(ended);
  // A wait that returned a value holding an error means the reaper ended without reporting the
  // leader's end.
  EXPECT_FALSE(*ended);
  // No empty-tree report can come from a reaper that was killed.
  EXPECT_FALSE(tree->wait_ended(0ms));
  ::kill(leader, SIGKILL);
}

}  // namespace
}  // namespace torvane::reaper
