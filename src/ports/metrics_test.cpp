#include "ports/metrics.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/capture.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::ports {
namespace {

TEST(ReadPs, SumsTheGroupsLines) {
  const std::string output =
      "  100   100 12.5  2048\n"
      "  101   100 12.5  2048\n"
      "  102   555 90.0  9999\n"   // another group
      "  103   100  1.0\n"         // three words
      "  104   x100 1.0  1\n"      // group does not read
      "  105   100  1.0  1 extra\n";
  GroupUsage usage = read_ps(output, 100);
  EXPECT_EQ(usage.pids, (std::vector<std::string>{"100", "101"}));
  EXPECT_DOUBLE_EQ(usage.cpu, 25.0);
  EXPECT_EQ(usage.memory, 4194304u);
}

TEST(ReadPs, FiguresThatDoNotReadCountAsZero) {
  const std::string output =
      "1 7 nan 4\n"
      "2 7 inf 4\n"
      "3 7 -inf x\n"
      "4 7 1.5e400 4\n"
      "5 7 2.5 -4\n"
      "6 7 0.5% 4\n";
  GroupUsage usage = read_ps(output, 7);
  EXPECT_EQ(usage.pids.size(), 6u);
  EXPECT_DOUBLE_EQ(usage.cpu, 2.5);
  EXPECT_EQ(usage.memory, 4u * 4 * 1024);
}

TEST(ReadLsofPorts, TakesNameLinesAscendingAndDistinct) {
  const std::string output =
      "p123\nf5\nn*:3000\nf6\nn127.0.0.1:3000\nn[::1]:5173\nn*:http\nnnoport\n\nn*:80\r\n";
  EXPECT_EQ(read_lsof_ports(output), (std::vector<std::uint16_t>{80, 3000, 5173}));
}

TEST(LsofPidList, SortsAsTextAndDropsRepeats) {
  EXPECT_EQ(lsof_pid_list(100, {"100", "99"}), "100,99");
  EXPECT_EQ(lsof_pid_list(7, {}), "7");
}

TEST(GroupMetrics, OneLsofAnswerIsAttributedByProcessId) {
  const auto by_pid = read_lsof_ports_by_pid(
      "n*:1\n"  // before any process: nobody's
      "p100\nf5\nn*:3000\np101\nn127.0.0.1:8080\nn[::1]:3000\n"
      "p200\nn*:5173\np300\nn*:9999\n");
  EXPECT_EQ(by_pid.size(), 4u);
  EXPECT_EQ(by_pid.at("101"), (std::vector<std::uint16_t>{3000, 8080}));
  // Group 100 holds 100 and 101; group 200 is listed only by its id (its
  // leader gave no ps line); 300 belongs to neither.
  const std::vector<GroupUsage> usages = {{{"101", "100"}, 1.5, 2048}, {{}, 0, 0}};
  const auto samples = group_metrics({100, 200}, usages, by_pid);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], (Metrics{{3000, 8080}, 1.5, 2048}));
  EXPECT_EQ(samples[1], (Metrics{{5173}, 0, 0}));
}

// A python3 program in a group of its own, once it has written its first
// line (which it answers).
struct PythonGroup {
  std::optional<support::Child> child;
  std::string first_line;
  std::uint32_t pgid() const { return static_cast<std::uint32_t>(child->pid()); }
};

std::optional<PythonGroup> start_python(const std::string& program) {
  support::SpawnOptions options;
  options.program = "python3";
  options.search_path = true;
  options.new_process_group = true;
  options.stdout_stream = support::Stream::kPipe;
  options.args = {"-c", program};
  auto child = support::spawn(options);
  if (!child) return std::nullopt;
  child->set_kill_group_on_drop(true);
  support::UniqueFd out = child->take_stdout();
  PythonGroup group{std::move(*child), ""};
  char buffer[64];
  // python3 starts slowly on a busy machine.
  while (group.first_line.find('\n') == std::string::npos) {
    pollfd entry{out.get(), POLLIN, 0};
    if (::poll(&entry, 1, 60000) != 1) return std::nullopt;
    const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    group.first_line.append(buffer, static_cast<std::size_t>(got));
  }
  return group;
}

TEST(Inspect, MeasuresARealProcessGroup) {
  // A listener that forks a second process into its group, then reports the
  // port once both are up.
  auto listener = start_python(
      "import os, socket, sys, time\n"
      "s = socket.socket()\n"
      "s.bind(('127.0.0.1', 0))\n"
      "s.listen()\n"
      "if os.fork() == 0:\n"
      "    time.sleep(60)\n"
      "    os._exit(0)\n"
      "print(s.getsockname()[1], flush=True)\n"
      "time.sleep(60)\n");
  if (!listener) GTEST_SKIP() << "python3 is not available";
  std::uint16_t port = 0;
  std::from_chars(listener->first_line.data(), listener->first_line.data() + listener->first_line.size(), port);
  ASSERT_NE(port, 0);

  CpuHistory history;
  Metrics metrics = inspect(listener->pgid(), history);
  EXPECT_GT(metrics.memory, 0u);
  EXPECT_GE(metrics.cpu, 0.0);
  EXPECT_EQ(metrics.ports, (std::vector<std::uint16_t>{port}));
  EXPECT_TRUE(history.taken_at);
  EXPECT_EQ(history.used_ticks.size(), 2u);  // the listener and its fork

  CpuHistory unknown;
  const std::vector<GroupRequest> both = {{4000000000u, unknown}, {listener->pgid(), history}};
  const auto together = inspect_groups(both);
  ASSERT_EQ(together.size(), 2u);
  EXPECT_EQ(together[0], Metrics{});
  EXPECT_GT(together[1].memory, 0u);
  EXPECT_EQ(together[1].ports, (std::vector<std::uint16_t>{port}));

  // The tools, where /proc cannot be read, find the same listener.
  if (support::capture("lsof", {"-v"}).has_value()) {
    const auto tools = inspect_with_tools({listener->pgid()});
    EXPECT_EQ(tools[0].ports, (std::vector<std::uint16_t>{port}));
    EXPECT_GT(tools[0].memory, 0u);
  }
}

// The processor time `pid` has used so far, in seconds, read from /proc.
double used_seconds(pid_t pid) {
  const std::string stat = support::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  long ticks[2] = {0, 0};
  int field = 2;
  for (std::size_t i = at + 1; i < stat.size() && field < 15; ++i) {
    if (stat[i] != ' ') continue;
    ++field;
    if (field == 14 || field == 15) {
      std::from_chars(stat.data() + i + 1, stat.data() + stat.size(), ticks[field - 14]);
    }
  }
  return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The figure that procps prints falls like 1/t after a burst; the share of
// the time since the previous sample is the group's recent use. The bounds
// come from what the processes were seen to use over the time the test saw
// pass, so a machine that gives them little time cannot fail it.
TEST(Inspect, ProcessorShareIsTheUseSinceThePreviousSample) {
  const auto burst_started = std::chrono::steady_clock::now();
  auto burst = start_python(
      "import time\n"
      "end = time.process_time() + 0.4\n"
      "while time.process_time() < end: pass\n"
      "print('idle', flush=True)\n"
      "time.sleep(60)\n");
  if (!burst) GTEST_SKIP() << "python3 is not available";
  auto busy = start_python(
      "print('busy', flush=True)\n"
      "while True: pass\n");
  ASSERT_TRUE(busy);

  CpuHistory burst_history;
  CpuHistory busy_history;
  const std::vector<GroupRequest> groups = {{burst->pgid(), burst_history}, {busy->pgid(), busy_history}};
  const auto sampled = std::chrono::steady_clock::now();
  const auto first = inspect_groups(groups);
  const double burst_lifetime = seconds_since(burst_started);
  // Counted from its start, the burst is most of its short life so far: at
  // least the ~0.4 s it used (less the kernel's tick rounding) over the
  // longest it can have lived.
  EXPECT_GT(first[0].cpu, 100 * 0.3 / burst_lifetime) << "lived at most " << burst_lifetime << " s";
  // The second sample comes once the busy loop has used a third of a
  // second more, however long the machine takes to give it that.
  const double busy_before = used_seconds(static_cast<pid_t>(busy->pgid()));
  while (used_seconds(static_cast<pid_t>(busy->pgid())) - busy_before < 0.3 && seconds_since(sampled) < 120) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double busy_used = used_seconds(static_cast<pid_t>(busy->pgid())) - busy_before;
  const auto second = inspect_groups(groups);
  const double between = seconds_since(sampled);
  ASSERT_GE(busy_used, 0.3) << "waited for the busy loop to use 0.3 s of processor time";
  // The burst was idle since the first sample.
  EXPECT_LT(second[0].cpu, 5.0);
  // Between the samples the busy loop used at least what was seen, within
  // at most the time seen between them; a shared machine gives it less than
  // a whole processor.
  EXPECT_GT(second[1].cpu, 100 * 0.9 * busy_used / between)
      << "used " << busy_used << " s within at most " << between << " s";
  EXPECT_LT(second[1].cpu, 150.0);
}

TEST(Inspect, AnUnknownGroupHasNoUsage) {
  // Process ids are below 2^22 on Linux; no group has this id.
  CpuHistory history;
  Metrics metrics = inspect(4000000000u, history);
  EXPECT_EQ(metrics, Metrics{});
}

// A written /proc: two processes of group 4000100 holding a listener each
// (one IPv4, one IPv6) and a pipe, a process of another group, and the
// tables. The ids are beyond what any real process of a test machine has.
class WrittenProc : public testing::Test {
 protected:
  void stat(const std::string& pid, const std::string& pgid, const std::string& ticks,
            const std::string& rss) {
    std::string line = pid + " (node server) S 1 100 100 0 -1 0 0 0 0 0 TICKS 0 0 0 20 0 1 0 5000 1000 RSS 0 0\n";
    line.replace(line.find(" 100 100 "), 9, " " + pgid + " " + pgid + " ");
    line.replace(line.find("TICKS"), 5, ticks);
    line.replace(line.find("RSS"), 3, rss);
    support::testing::write_file(root() / pid / "stat", line);
  }
  void SetUp() override {
    stat("4000100", "4000100", "40", "10");
    stat("4000101", "4000100", "60", "15");
    stat("4000200", "4000200", "7", "99");
    std::filesystem::create_directories(root() / "4000100" / "fd");
    std::filesystem::create_directories(root() / "4000101" / "fd");
    std::filesystem::create_symlink("socket:[41234]", root() / "4000100" / "fd" / "3");
    std::filesystem::create_symlink("socket:[51234]", root() / "4000101" / "fd" / "4");
    std::filesystem::create_symlink("pipe:[9]", root() / "4000101" / "fd" / "5");
    std::filesystem::create_symlink("socket:[777]", root() / "4000101" / "fd" / "6");  // not listening
  }
  void write_tables() {
    const std::string row = " 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 ";
    support::testing::write_file(root() / "net" / "tcp",
                                 "  sl  local_address rem_address   st ...\n"
                                 "   0: 0100007F:0BB8" + row + "41234 1\n"
                                 "   1: 0100007F:0050" + row + "99999 1\n");
    support::testing::write_file(root() / "net" / "tcp6",
                                 "  sl  local_address ...\n"
                                 "   0: 00000000000000000000000001000000:1435" + row + "51234 1\n");
  }
  std::filesystem::path root() const { return folder_.root(); }

  support::testing::TemporaryDirectory folder_;
};

TEST_F(WrittenProc, GroupsAreReadFromStatDescriptorsAndTables) {
  write_tables();
  // Group 4000100 is known from a sample where both processes had used what
  // they have now: nothing since.
  CpuHistory history{1.0, {{{4000100, 5000}, 40}, {{4000101, 5000}, 60}}};
  CpuHistory other;
  const std::vector<GroupRequest> groups = {{4000100, history}, {4000200, other}};
  const auto samples = GroupSampler(root().string()).inspect(groups);
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], (Metrics{{3000, 5173}, 0.0, 25 * page}));
  EXPECT_EQ(samples[1].memory, 99 * page);
  EXPECT_TRUE(samples[1].ports.empty());
  EXPECT_GT(*history.taken_at, 1.0);
  EXPECT_EQ(other.used_ticks, (std::map<ProcessKey, std::uint64_t>{{{4000200, 5000}, 7}}));
}

// Where the tree cannot be read the tools answer, and they know nothing of
// the written group.
TEST_F(WrittenProc, ToolsAnswerWhenProcCannotBeRead) {
  CpuHistory history;
  const std::vector<GroupRequest> group = {{4000100, history}};
  // Sockets, but no table to match them against.
  EXPECT_EQ(GroupSampler(root().string()).inspect(group)[0], Metrics{});
  write_tables();
  EXPECT_NE(GroupSampler(root().string()).inspect(group)[0], Metrics{});
  EXPECT_EQ(GroupSampler((root() / "missing").string()).inspect(group)[0], Metrics{});
  const support::testing::TemporaryDirectory empty;
  EXPECT_EQ(GroupSampler(empty.root().string()).inspect(group)[0], Metrics{});
}

// A process read once is read again only when its group is asked about or
// its entry is new (a reused id); a change of group the sampler was not
// asked to see stays unseen until then.
TEST_F(WrittenProc, ASamplerReadsAgainOnlyWhatItMustKnowAfresh) {
  write_tables();
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  GroupSampler sampler(root().string());
  CpuHistory history;
  const std::vector<GroupRequest> other = {{4000200, history}};
  const std::vector<GroupRequest> server = {{4000100, history}};
  EXPECT_EQ(sampler.inspect(other)[0].memory, 99 * page);

  stat("4000101", "4000200", "60", "15");
  EXPECT_EQ(sampler.inspect(other)[0].memory, 99 * page);
  EXPECT_EQ(sampler.inspect(server)[0].memory, 10 * page);
  EXPECT_EQ(sampler.inspect(other)[0].memory, (99 + 15) * page);

  // Gone, and its id taken by a new process of the server's group.
  std::filesystem::remove_all(root() / "4000101");
  EXPECT_EQ(sampler.inspect(server)[0].memory, 10 * page);
  stat("4000101", "4000100", "60", "15");
  EXPECT_EQ(sampler.inspect(server)[0].memory, (10 + 15) * page);
}

}  // namespace
}  // namespace torvane::ports
