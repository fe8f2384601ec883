/*
 * Exercises the probe against FakeCompanion fixtures, each serving one canned reply on a socket in
 * its own directory, and also calls the two probe functions directly. The tests cover the enabled
 * verdict and the request sent, refusal of malformed and oversized replies, of directories,
 * sockets and peers another user could reach or own, of stalled tools, and of any probe as root.
 * Root-only tests skip otherwise.
 */
#include "harborwick/probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "harborwick/fake_companion_test_support.hpp"
#include "harborwick/platform.hpp"
#include "harborwick/probe_wire.hpp"
#include "support/process.hpp"

namespace torvane::harborwick {
namespace {

using testing::FakeBehaviour;
using testing::FakeCompanion;

// An id turns capture on, and so does an error naming only failed commands; an off error or an
// empty object is still an answer, so a result comes back with enabled false.
TEST(Probe, AsksTheToolAndReadsItsAnswer) {
  FakeCompanion enabled("{\"id\":\"probe-1\"}");
  auto result = enabled.probe();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->enabled);
  // The peer is this process.
  EXPECT_EQ(result->executable, own_executable());

  // getcwd returns null rather than a cut path when the path does not fit, so the assertion stops
  // the test instead of comparing a truncated directory.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The fake keeps the bytes it received, which must be exactly the request built from this
  // process's own executable and working directory.
  EXPECT_EQ(enabled.last_request(), probe_request(*own_executable(), cwd));

  FakeCompanion only_failed("{\"error\":\"Only failed commands are captured\"}");
  ASSERT_TRUE(only_failed.probe());
  EXPECT_TRUE(only_failed.probe()->enabled);

  for (const char* reply : {"{\"error\":\"Berthwatch is off\"}", "{}"}) {
    FakeCompanion off(reply);
    ASSERT_TRUE(off.probe()) << reply;
    EXPECT_FALSE(off.probe()->enabled) << reply;
  }
}

TEST(Probe, RefusesMalformedAndOversizedReplies) {
  FakeCompanion not_json("yes");
  EXPECT_FALSE(not_json.probe());
  FakeCompanion oversized("{\"id\":\"x\",\"pad\":\"" + std::string(kReplyLimit, 'a') + "\"}");
  EXPECT_FALSE(oversized.probe());
  // Exactly at the limit is still read.
  std::string at_limit = "{\"id\":\"x\",\"pad\":\"\"}";
  // The wrapper {"id":"x","pad":""} is 19 bytes; inserting kReplyLimit minus 19 letters before its
  // closing quote and brace gives exactly 16384 bytes, while the reply above is 19 bytes over.
  at_limit.insert(at_limit.size() - 2, kReplyLimit - at_limit.size(), 'a');
  FakeCompanion full(at_limit);
  ASSERT_TRUE(full.probe());
  EXPECT_TRUE(full.probe()->enabled);
}

TEST(Probe, RefusesDirectoriesAndSocketsOthersCanReach) {
  FakeCompanion open_directory("{\"id\":\"x\"}");
  // The first probe succeeds, so the refusal after chmod comes from the wider mode alone.
  ASSERT_TRUE(open_directory.probe());
  ::chmod(open_directory.directory().c_str(), 0755);
  EXPECT_FALSE(open_directory.probe());

  FakeCompanion open_socket("{\"id\":\"x\"}");
  ::chmod(open_socket.socket_path().c_str(), 0666);
  EXPECT_FALSE(open_socket.probe());

  // Directory and socket must belong to the user probed for.
  FakeCompanion other_user("{\"id\":\"x\"}");
  // Directory and socket belong to this user, so naming any other user must fail the ownership
  // check.
  EXPECT_FALSE(probe_socket_directory(other_user.directory(), ::geteuid() + 1));

  // A symbolic link in place of the directory is not followed.
  testing::TemporaryDirectory links;
  const std::string link = links.path() + "/link";
  ASSERT_EQ(::symlink(other_user.directory().c_str(), link.c_str()), 0);
  EXPECT_FALSE(probe_socket_directory(link, ::geteuid()));

  EXPECT_FALSE(probe_socket_directory(links.path() + "/missing", ::geteuid()));
}

TEST(Probe, RefusesAPeerOfAnotherUser) {
  // Only root can chown to user 4242; the files then match the user probed for, so only the peer's
  // user can cause the refusal.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
  // Directory and socket belong to user 4242, but the process serving the
  // socket (this one) runs as root.
  FakeCompanion foreign("{\"id\":\"x\"}");
  ASSERT_EQ(::chown(foreign.directory().c_str(), 4242, 4242), 0);
  ASSERT_EQ(::lchown(foreign.socket_path().c_str(), 4242, 4242), 0);
  EXPECT_FALSE(probe_socket_directory(foreign.directory(), 4242));
}

TEST(Probe, GivesUpOnAToolThatStallsWithinTheDeadline) {
  const FakeBehaviour behaviours[] = {FakeBehaviour::kNeverAccept, FakeBehaviour::kSilent,
                                      FakeBehaviour::kTrickle};
  for (auto behaviour : behaviours) {
    FakeCompanion stalled("{\"id\":\"abcdefghijklmnopqrstuvwxyz\"}", behaviour);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stalled.probe());
    auto took = std::chrono::steady_clock::now() - start;
    // The fakes stall until dropped: only a probe without its deadline
    // would take this long (the bound allows a loaded machine).
    EXPECT_LT(took, std::chrono::seconds(10)) << static_cast<int>(behaviour);
  }
}

TEST(Probe, NeverProbesAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
  // Even a well-formed companion at root's own socket place goes unasked.
  const std::string directory = "/tmp/harborwick-0";
  // An existing /tmp/harborwick-0 is left as it is: the test then only checks that the live probe
  // declines, without placing a fake there.
  if (::access(directory.c_str(), F_OK) == 0) {
    EXPECT_FALSE(probe_live_berthwatch());
    return;
  }
  FakeCompanion root_companion("{\"id\":\"x\"}", FakeBehaviour::kReply, directory);
  // Asked directly for user 0 the fake answers, so the live probe's none can only come from its
  // refusal of root.
  ASSERT_TRUE(probe_socket_directory(directory, 0));
  EXPECT_FALSE(probe_live_berthwatch());
}

TEST(ProcessExecutable, NamesALiveProcessesFileOnly) {
  EXPECT_EQ(process_executable(::getpid()), own_executable());
  ASSERT_TRUE(own_executable());
  EXPECT_TRUE(own_executable()->starts_with("/"));
  // Pid 0 and a negative pid name no process, so both give none.
  EXPECT_FALSE(process_executable(0));
  EXPECT_FALSE(process_executable(-1));
}

TEST(ProcessExecutable, ADeletedExecutableIsNone) {
  testing::TemporaryDirectory folder;
  const std::string copy = folder.path() + "/sleeper";
  std::filesystem::copy_file("/bin/sleep", copy);
  ::chmod(copy.c_str(), 0755);
  support::SpawnOptions options;
  options.program = copy;
  options.args = {"30"};
  auto child = support::spawn(options);
  ASSERT_TRUE(child);
  EXPECT_EQ(process_executable(child->pid()), copy);
  ::unlink(copy.c_str());
  // The child keeps running after the unlink, yet its executable is no longer named.
  EXPECT_FALSE(process_executable(child->pid()));
}

}  // namespace
}  // namespace torvane::harborwick
