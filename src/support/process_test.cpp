#include "support/process.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::support {
namespace {

std::string read_all(UniqueFd& fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// A member that is not a zombie: an orphaned zombie may wait long for init.
bool group_has_live_member(pid_t group) {
  auto captured = capture("ps", {"-A", "-o", "pgid=,stat="});
  if (!captured) return true;
  std::istringstream lines(captured->output);
  long pgid;
  std::string stat;
  while (lines >> pgid >> stat) {
    if (pgid == group && stat[0] != 'Z') return true;
  }
  return false;
}

TEST(Spawn, RunsInItsOwnGroupWithGivenEnvironmentAndDirectory) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "echo $FOO; pwd; ps -o pgid= -p $$ | tr -d ' '"};
  options.environment = std::vector<std::string>{"FOO=bar", "PATH=/usr/bin:/bin"};
  options.cwd = "/tmp";
  options.new_process_group = true;
  options.stdout_stream = Stream::kPipe;
  auto child = spawn(options);
  ASSERT_TRUE(child.has_value());
  auto out = child->take_stdout();
  std::string text = read_all(out);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(text, "bar\n/tmp\n" + std::to_string(child->pid()) + "\n");
}

TEST(Spawn, MissingProgramGivesItsErrno) {
  SpawnOptions options;
  options.program = "/nonexistent/program";
  auto child = spawn(options);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), ENOENT);
}

TEST(Spawn, DecodesExitCodesAndSignals) {
  struct Case {
    const char* script;
    std::optional<int> code;
    std::optional<int> signal;
  } cases[] = {{"exit 0", 0, std::nullopt}, {"exit 3", 3, std::nullopt},
               {"kill -9 $$", std::nullopt, 9}, {"kill -TERM $$", std::nullopt, 15}};
  for (const auto& c : cases) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", c.script};
    auto child = spawn(options);
    ASSERT_TRUE(child.has_value());
    auto status = child->wait();
    ASSERT_TRUE(status.has_value()) << c.script;
    EXPECT_EQ(status->code, c.code) << c.script;
    EXPECT_EQ(status->signal, c.signal) << c.script;
  }
}

TEST(Spawn, SignalsAreResetForTheChild) {
  // The application ignores SIGPIPE; a child must get the default back.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "kill -PIPE $$; exit 0"};
  auto child = spawn(options);
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGPIPE);
}

TEST(Child, DroppingAnUnreapedChildKillsItsGroup) {
  testing::TemporaryDirectory folder;
  const std::string member_file = folder.path("member");
  pid_t leader = -1;
  {
    SpawnOptions options;
    options.program = "/bin/sh";
    // The member is recorded once started, so the drop surely meets it.
    options.args = {"-c", "sleep 30 & echo $! > '" + member_file + ".part'; mv '" + member_file +
                              ".part' '" + member_file + "'; sleep 30"};
    options.new_process_group = true;
    auto child = spawn(options);
    ASSERT_TRUE(child.has_value());
    child->set_kill_group_on_drop(true);
    leader = child->pid();
    for (int i = 0; i < 6000 && !std::ifstream(member_file); ++i) ::usleep(10000);
    ASSERT_TRUE(std::ifstream(member_file)) << "waited for the shell to record its member";
    ASSERT_FALSE(child->wait_for(std::chrono::milliseconds(0)).has_value());
  }
  // The leader is reaped by the drop; the background member gets SIGKILL.
  EXPECT_FALSE(process_exists(leader));
  // SIGKILL is sent before the drop returns; a loaded machine may take a
  // moment to carry it out.
  for (int i = 0; i < 2000 && group_has_live_member(leader); ++i) ::usleep(10000);
  EXPECT_FALSE(group_has_live_member(leader));
}

TEST(Capture, CollectsStandardOutputOnly) {
  auto captured = capture("sh", {"-c", "echo out; echo err >&2; exit 4"});
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(captured->output, "out\n");
  EXPECT_EQ(captured->status.code, 4);
}

TEST(Capture, ExtraEnvironmentAndDirectory) {
  CaptureOptions options;
  options.cwd = "/";
  options.extra_environment = {{"TORVANE_CAPTURE_TEST", "yes"}};
  auto captured = capture("sh", {"-c", "echo $TORVANE_CAPTURE_TEST; pwd"}, options);
  ASSERT_TRUE(captured.has_value());
  EXPECT_EQ(captured->output, "yes\n/\n");
}

TEST(Capture, LimitKillsAndDoesNotWaitForAPipeHeldByAGrandchild) {
  testing::TemporaryDirectory folder;
  const std::string pid_file = folder.path("holder");
  CaptureOptions options;
  options.limit = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  // The background sleep keeps stdout open after the shell is killed, far
  // longer than the bound below, which only catches a capture that waits.
  auto captured =
      capture("sh", {"-c", "sleep 120 & echo $! > '" + pid_file + "'; exec sleep 120"}, options);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(captured.has_value());
  EXPECT_LT(elapsed, std::chrono::seconds(60));
  std::ifstream in(pid_file);
  pid_t holder = 0;
  in >> holder;
  if (holder > 0) ::kill(holder, SIGKILL);
}

TEST(Capture, LimitOfAnOwnGroupKillsTheWholeGroup) {
  testing::TemporaryDirectory folder;
  const std::string pid_file = folder.path("member");
  CaptureOptions options;
  // Long enough for the shell to start its member and record it before
  // the limit strikes, on a loaded machine too.
  options.limit = std::chrono::seconds(2);
  options.own_group = true;
  auto captured = capture(
      "sh", {"-c", "sleep 30 >/dev/null & echo $! > '" + pid_file + "'; sleep 30"}, options);
  EXPECT_FALSE(captured.has_value());
  std::ifstream in(pid_file);
  pid_t member = 0;
  in >> member;
  ASSERT_GT(member, 0);
  const pid_t group = ::getpgid(member);
  bool gone = group < 0;
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = !group_has_live_member(group);
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST(Capture, UnknownProgramFails) {
  EXPECT_FALSE(capture("torvane-no-such-program", {}).has_value());
}

}  // namespace
}  // namespace torvane::support

namespace torvane::support {
namespace {

TEST(Spawn, InheritedStreamsAreTheApplicationsOwn) {
  // The child writes to its inherited stdout, which is a pipe made here.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "echo inherited"};
  options.stdout_stream = Stream::kInherit;
  auto child = spawn(options);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(child->wait().has_value());
  UniqueFd read_end(fds[0]);
  EXPECT_EQ(read_all(read_end), "inherited\n");
}

}  // namespace
}  // namespace torvane::support
