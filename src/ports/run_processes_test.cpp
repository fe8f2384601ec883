#include "ports/run_processes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace torvane::ports {
namespace {

constexpr std::uint32_t kReaper = 100;  // the run's reaper
constexpr std::uint32_t kLeader = 200;  // its leader, leading group 200

ProcessStat process(std::uint32_t pid, std::uint32_t ppid, std::uint32_t pgid, std::uint32_t session,
                    char state = 'S') {
  ProcessStat stat;
  stat.key = {pid, 1000 + pid};
  stat.ppid = ppid;
  stat.pgid = pgid;
  stat.session = session;
  stat.state = state;
  return stat;
}

std::set<std::uint32_t> pids(const std::vector<ProcessStat>& members) {
  std::set<std::uint32_t> found;
  for (const ProcessStat& member : members) found.insert(member.key.pid);
  return found;
}

// The app (50) with its reaper and the run's leader, another run's reaper
// and leader, and processes of others that share the run's group or
// session ids by chance of what they chose.
std::vector<ProcessStat> desktop(std::vector<ProcessStat> more) {
  std::vector<ProcessStat> listing = {
      process(1, 0, 1, 1),
      process(2, 0, 0, 0),  // a kernel thread: parent, group and session 0
      process(50, 1, 50, 1),
      process(kReaper, 50, kReaper, 1),
      process(kLeader, kReaper, kLeader, 1),
      process(300, 50, 300, 1),  // another run's reaper
      process(301, 300, 301, 1),
      process(400, 1, kLeader, 400),  // someone else's, in a group of the same id
  };
  listing.insert(listing.end(), more.begin(), more.end());
  return listing;
}

TEST(Descendants, AreTheReapersTreeWhateverGroupOrSessionItChose) {
  struct Case {
    const char* name;
    std::vector<ProcessStat> more;
    std::set<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"the leader alone", {}, {kLeader}},
      {"a member of the group", {process(201, kLeader, kLeader, 1)}, {kLeader, 201}},
      {"a child that called setsid, and its child",
       {process(202, kLeader, 202, 202), process(203, 202, 202, 202)},
       {kLeader, 202, 203}},
      {"an orphan adopted by the reaper, in a session of its own",
       {process(204, kReaper, 204, 204)},
       {kLeader, 204}},
      {"an orphan adopted by the reaper that forked again",
       {process(205, kReaper, 205, 205), process(206, 205, 206, 206)},
       {kLeader, 205, 206}},
      {"a zombie of the tree", {process(207, kLeader, kLeader, 1, 'Z')}, {kLeader, 207}},
      {"a child of another run", {process(302, 301, 301, 1)}, {kLeader}},
      {"a parent not listed (ended while the listing was read)", {process(208, 9999, 208, 208)}, {kLeader}},
      {"ids that loop (reused while the listing was read)",
       {process(209, 210, 209, 209), process(210, 209, 210, 210)},
       {kLeader}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pids(descendants(desktop(c.more), kReaper)), c.expected) << c.name;
  }
}

TEST(RunProcesses, RelatedIdsAreTheReaperAndTheLastMembers) {
  RunProcesses processes(kReaper);
  EXPECT_EQ(processes.related_ids(), (std::set<std::uint32_t>{kReaper}));
  processes.absorb(desktop({process(202, kLeader, 202, 202)}));
  EXPECT_EQ(processes.related_ids(), (std::set<std::uint32_t>{kReaper, kLeader, 202}));
  processes.absorb(desktop({}));
  EXPECT_EQ(processes.related_ids(), (std::set<std::uint32_t>{kReaper, kLeader}));
}

}  // namespace
}  // namespace torvane::ports
