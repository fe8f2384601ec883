#include "ports/run_processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace torvane::ports {
namespace {

constexpr std::uint32_t kApp = 100;     // this process, the subreaper
constexpr std::uint32_t kLeader = 200;  // the run's leader and group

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

// The app (session 1), its run (leader 200), and processes of others.
std::vector<ProcessStat> desktop(std::vector<ProcessStat> more) {
  std::vector<ProcessStat> listing = {
      process(1, 0, 1, 1),
      process(2, 0, 0, 0),  // a kernel thread: group and session 0
      process(kApp, 1, kApp, 1),
      process(kLeader, kApp, kLeader, 1),
      process(300, kApp, 300, 1),  // another run's leader
      process(301, 300, 300, 1),
      process(400, 1, 400, 400),  // someone else's daemon
  };
  listing.insert(listing.end(), more.begin(), more.end());
  return listing;
}

TEST(Trace, FindsWhatLeftTheGroupAndNothingElse) {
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
      {"a grandchild in a group of its own",
       {process(204, kLeader, kLeader, 1), process(205, 204, 205, 1)},
       {kLeader, 204, 205}},
      {"an orphan adopted by the app, still in the group",
       {process(206, kApp, kLeader, 1)},
       {kLeader, 206}},
      {"an orphan adopted by the app with a session of its own, unmarked",
       {process(207, kApp, 207, 207)},
       {kLeader}},
      {"a zombie of the group", {process(208, kLeader, kLeader, 1, 'Z')}, {kLeader, 208}},
  };
  for (const Case& c : cases) {
    Lineage lineage{kLeader, {}, {}};
    EXPECT_EQ(pids(trace(lineage, desktop(c.more), kApp)), c.expected) << c.name;
  }
}

// What a listing found stays the run's after its parent has gone: by its
// own id, and by the group or session that a member created.
TEST(Trace, RemembersWhatItFoundAcrossListings) {
  Lineage lineage{kLeader, {}, {}};
  // A child calls setsid and forks; both are seen.
  trace(lineage, desktop({process(210, kLeader, 210, 210), process(211, 210, 210, 210)}), kApp);
  // The child has ended; its child was adopted, and forked once more into
  // a session of its own before the next listing.
  const auto members = trace(lineage, desktop({process(211, kApp, 210, 210), process(212, 211, 212, 212)}), kApp);
  EXPECT_EQ(pids(members), (std::set<std::uint32_t>{kLeader, 211, 212}));

  // A process that left nothing behind: the double fork no listing saw is
  // found by its mark only.
  const std::vector<ProcessStat> unseen = desktop({process(213, kApp, 213, 213), process(214, kApp, 214, 214)});
  Lineage fresh{kLeader, {}, {}};
  const auto marked = trace(fresh, unseen, kApp, [](const ProcessKey& key) { return key.pid == 213; });
  EXPECT_EQ(pids(marked), (std::set<std::uint32_t>{kLeader, 213}));
}

TEST(Trace, ForgetsIdsNoLongerHeld) {
  Lineage lineage{kLeader, {}, {}};
  trace(lineage, desktop({process(220, kLeader, 220, 220)}), kApp);
  EXPECT_TRUE(lineage.ids.contains(220));
  trace(lineage, desktop({}), kApp);
  EXPECT_FALSE(lineage.ids.contains(220));
  EXPECT_TRUE(lineage.ids.contains(kLeader)) << "the group's own id is kept";
}

}  // namespace
}  // namespace torvane::ports
