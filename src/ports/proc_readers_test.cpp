/*
 * Table-driven gtest cases for the /proc readers, built from written samples: each case feeds a
 * literal line or table to one reader and compares the result field by field or whole. The
 * group_cpu cases build a CpuHistory, call once with 100 ticks a second, then check both the share
 * and that the history now holds exactly the members given.
 */
#include "ports/proc_readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::ports {
namespace {

TEST(ReadProcStat, TakesGroupTimesStartAndResidentSize) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<ProcessStat> expected;
  };
  // Fields from state onward; ppid 1000, pgrp 1234, session 1000, utime 150, stime 30, starttime
  // 98765 and rss 2048 are the ones read.
  const std::string tail =
      " S 1000 1234 1000 34816 1234 4194304 1523 0 0 0 150 30 0 0 20 0 1 0 98765 31457280 2048 "
      "18446744073709551615 1 1 0 0 0 0 0 16781312 2 0 0 0 17 3 0 0 0 0 0\n";
  // Expected from the tail for pid 1234: 150 + 30 = 180 ticks.
  const ProcessStat python{{1234, 98765}, 1234, 180, 2048, 1000, 1000, 'S'};
  // The bad cases fail at different checks: too few words, no " (" in "1234 python3" or in "(x)"
  // followed by the tail, a pgrp of "12a4", and an empty line.
  const Case cases[] = {
      {"a plain line", "1234 (python3)" + tail, python},
      {"a name with blanks and parentheses", "1234 (a) (b c) )" + tail, python},
      {"a name that is empty", "1234 ()" + tail, python},
      {"too few fields", "1234 (x) S 1 2 3", std::nullopt},
      {"no name", "1234 python3" + tail, std::nullopt},
      {"a group that does not read", "1234 (x) S 1000 12a4" + tail.substr(std::string(" S 1000 1234").size()),
       std::nullopt},
      {"no pid", "(x)" + tail, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_proc_stat(c.line);
    // ASSERT stops the test at the first presence mismatch, so the dereferences below only run
    // when both sides hold a value.
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.name;
    if (!read) continue;
    EXPECT_EQ(read->key, c.expected->key) << c.name;
    EXPECT_EQ(read->pgid, c.expected->pgid) << c.name;
    EXPECT_EQ(read->cpu_ticks, c.expected->cpu_ticks) << c.name;
    EXPECT_EQ(read->resident_pages, c.expected->resident_pages) << c.name;
    EXPECT_EQ(read->ppid, c.expected->ppid) << c.name;
    EXPECT_EQ(read->session, c.expected->session) << c.name;
    EXPECT_EQ(read->state, c.expected->state) << c.name;
  }
}

TEST(ReadListeningSockets, TakesListenersOfBothTablesOnly) {
  // Only row 0 counts: row 1 is not listening, row 2 has inode 0, row 3's port is not hex, and row
  // 4 has too few fields; port 0BB8 is 3000.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 41234 1 "
      "0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:0BB8 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 41240 1 "
      "0000000000000000 20 4 30 10 -1\n"                                            // established
      "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 0 1\n"  // no inode
      "   3: 00000000:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 41250 1\n"
      "   4: short line\n";
  // One listening row, its port 1435 being 5173 in decimal.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue "
      "tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:1435 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000     0        0 51234 1 0000000000000000 100 0 0 10 0\n";
  EXPECT_EQ(read_listening_sockets(tcp), (std::unordered_map<std::uint64_t, std::uint16_t>{{41234, 3000}}));
  EXPECT_EQ(read_listening_sockets(tcp6), (std::unordered_map<std::uint64_t, std::uint16_t>{{51234, 5173}}));
  // Only the header: nothing, and a table whose header is gone loses only
  // its first line.
  EXPECT_TRUE(read_listening_sockets(tcp.substr(0, tcp.find('\n') + 1)).empty());
  // An empty table has no header line to skip and gives nothing.
  EXPECT_TRUE(read_listening_sockets("").empty());
}

TEST(SocketInode, ReadsOnlySocketLinks) {
  EXPECT_EQ(socket_inode("socket:[41234]"), 41234u);
  EXPECT_EQ(socket_inode("socket:[]"), std::nullopt);
  EXPECT_EQ(socket_inode("socket:[12x]"), std::nullopt);
  EXPECT_EQ(socket_inode("pipe:[41234]"), std::nullopt);
  // The prefix must open the link, not merely appear in it.
  EXPECT_EQ(socket_inode("/tmp/socket:[1]"), std::nullopt);
  EXPECT_EQ(socket_inode("anon_inode:[eventfd]"), std::nullopt);
}

// pgid 7 and resident 0; ppid, session and state keep ProcessStat's defaults, which group_cpu does
// not read.
ProcessStat process(std::uint32_t pid, std::uint64_t start_ticks, std::uint64_t cpu_ticks) {
  return {{pid, start_ticks}, 7, cpu_ticks, 0};
}

TEST(GroupCpu, ShareOfTheTimeSinceThePreviousSample) {
  using Known = std::vector<std::pair<ProcessKey, std::uint64_t>>;
  struct Case {
    const char* name;
    std::optional<double> taken_at;  // the history before
    Known known;
    std::vector<ProcessStat> members;
    double now;
    double expected;
  };
  // 100 clock ticks a second; a process started at tick 1000 began at 10 s.
  const Known busy_before = {{{10, 1000}, 100}};
  // Traces at 100 ticks a second: 150 - 100 = 50 ticks over 2 s is 25; the new process counts its
  // whole 20 ticks over 2 s, 10; the reused id's key with start 2100 misses the history, so its 30
  // ticks give 15.
  const Case cases[] = {
      {"the first sample counts from the oldest process's start", std::nullopt, {}, {process(10, 1000, 50)},
       15.0, 10.0},
      {"a known process counts what it used since", 20.0, busy_before, {process(10, 1000, 150)}, 22.0, 25.0},
      {"busy long ago and idle since reads zero, however young", 20.0, busy_before, {process(10, 1000, 100)},
       22.0, 0.0},
      {"a process new since then counts from its start", 20.0, busy_before,
       {process(10, 1000, 100), process(11, 2050, 20)}, 22.0, 10.0},
      {"a reused process id is a new process", 20.0, {{{10, 1000}, 500}}, {process(10, 2100, 30)}, 22.0, 15.0},
      {"a time lower than before counts nothing", 20.0, busy_before, {process(10, 1000, 40)}, 22.0, 0.0},
      {"several processes add up beyond one processor", 20.0, {{{10, 1000}, 0}, {{11, 1000}, 0}},
       {process(10, 1000, 200), process(11, 1000, 200)}, 22.0, 200.0},
      {"no time passed", 20.0, busy_before, {process(10, 1000, 150)}, 20.0, 0.0},
      {"a clock behind the history", 20.0, busy_before, {process(10, 1000, 150)}, 19.0, 0.0},
      {"no process and no history", std::nullopt, {}, {}, 30.0, 0.0},
  };
  for (const Case& c : cases) {
    CpuHistory history{c.taken_at, {c.known.begin(), c.known.end()}};
    EXPECT_DOUBLE_EQ(group_cpu(c.members, c.now, 100, history), c.expected) << c.name;
    // The history now holds exactly this sample.
    EXPECT_EQ(history.taken_at, c.now) << c.name;
    // Every member's last ticks, which is what group_cpu should leave behind.
    std::map<ProcessKey, std::uint64_t> held;
    for (const ProcessStat& member : c.members) held[member.key] = member.cpu_ticks;
    EXPECT_EQ(history.used_ticks, held) << c.name;
  }
}

// Two calls on one history: the second relies on what the first dropped.
TEST(GroupCpu, ProcessesThatEndedLeaveTheHistory) {
  CpuHistory history{20.0, {{{10, 1000}, 100}, {{11, 1000}, 100}}};
  // Process 11 used 300 - 100 = 200 ticks over 2 s, 100 percent; process 10, not listed, leaves
  // the history.
  EXPECT_DOUBLE_EQ(group_cpu(std::vector{process(11, 1000, 300)}, 22.0, 100, history), 100.0);
  EXPECT_EQ(history.used_ticks.size(), 1u);
  // Dropped, it would count whole if it were listed again.
  EXPECT_DOUBLE_EQ(group_cpu(std::vector{process(10, 1000, 100)}, 24.0, 100, history), 50.0);
}

}  // namespace
}  // namespace torvane::ports
