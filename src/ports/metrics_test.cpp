#include "ports/metrics.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <charconv>
#include <csignal>
#include <string>

#include "support/capture.hpp"
#include "support/process.hpp"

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

TEST(Inspect, MeasuresARealProcessGroup) {
  // A listener that forks a second process into its group, then reports the
  // port once both are up.
  support::SpawnOptions options;
  options.program = "python3";
  options.search_path = true;
  options.new_process_group = true;
  options.stdout_stream = support::Stream::kPipe;
  options.args = {"-c",
                  "import os, socket, sys, time\n"
                  "s = socket.socket()\n"
                  "s.bind(('127.0.0.1', 0))\n"
                  "s.listen()\n"
                  "if os.fork() == 0:\n"
                  "    time.sleep(60)\n"
                  "    os._exit(0)\n"
                  "print(s.getsockname()[1], flush=True)\n"
                  "time.sleep(60)\n"};
  auto child = support::spawn(options);
  if (!child) GTEST_SKIP() << "python3 is not available";
  child->set_kill_group_on_drop(true);
  support::UniqueFd out = child->take_stdout();
  pollfd entry{out.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 60000), 1);  // python3 starts slowly on a busy machine
  char buffer[32];
  ssize_t got = ::read(out.get(), buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  std::uint16_t port = 0;
  std::from_chars(buffer, buffer + got, port);
  ASSERT_NE(port, 0);

  Metrics metrics = inspect(static_cast<std::uint32_t>(child->pid()));
  EXPECT_GT(metrics.memory, 0u);
  EXPECT_GE(metrics.cpu, 0.0);
  const auto together = inspect_groups({4000000000u, static_cast<std::uint32_t>(child->pid())});
  ASSERT_EQ(together.size(), 2u);
  EXPECT_EQ(together[0], Metrics{});
  EXPECT_GT(together[1].memory, 0u);
  if (support::capture("lsof", {"-v"}).has_value()) {
    EXPECT_EQ(metrics.ports, (std::vector<std::uint16_t>{port}));
    EXPECT_EQ(together[1].ports, (std::vector<std::uint16_t>{port}));
  }
}

TEST(Inspect, AnUnknownGroupHasNoUsage) {
  // Process ids are below 2^22 on Linux; no group has this id.
  Metrics metrics = inspect(4000000000u);
  EXPECT_EQ(metrics, Metrics{});
}

}  // namespace
}  // namespace torvane::ports
