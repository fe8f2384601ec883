#include "ports/run_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "ports/watchdog.hpp"

namespace torvane::ports {

std::vector<ProcessStat> trace(Lineage& lineage, std::span<const ProcessStat> listing,
                               std::uint32_t self, const std::function<bool(const ProcessKey&)>& marked) {
  std::unordered_multimap<std::uint32_t, std::size_t> by_parent, by_group, by_session;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    by_parent.emplace(listing[i].ppid, i);
    by_group.emplace(listing[i].pgid, i);
    by_session.emplace(listing[i].session, i);
  }
  std::vector<bool> member(listing.size(), false);
  std::deque<std::size_t> found;
  auto take = [&](std::size_t i) {
    if (member[i] || listing[i].key.pid == self) return;
    member[i] = true;
    found.push_back(i);
  };
  // The processes whose group or session an id of the run names.
  auto take_held_by = [&](std::uint32_t id) {
    for (auto [at, end] = by_group.equal_range(id); at != end; ++at) take(at->second);
    for (auto [at, end] = by_session.equal_range(id); at != end; ++at) take(at->second);
  };
  lineage.ids.insert(lineage.group);
  for (std::uint32_t id : lineage.ids) take_held_by(id);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (lineage.members.contains(listing[i].key) || listing[i].key.pid == lineage.group) take(i);
  }
  auto spread = [&] {
    while (!found.empty()) {
      const std::size_t i = found.front();
      found.pop_front();
      const std::uint32_t pid = listing[i].key.pid;
      for (auto [at, end] = by_parent.equal_range(pid); at != end; ++at) take(at->second);
      if (lineage.ids.insert(pid).second) take_held_by(pid);
    }
  };
  spread();
  if (marked) {
    for (std::size_t i = 0; i < listing.size(); ++i) {
      if (!member[i] && listing[i].ppid == self && marked(listing[i].key)) take(i);
    }
    spread();
  }

  std::vector<ProcessStat> members;
  lineage.members.clear();
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (!member[i]) continue;
    members.push_back(listing[i]);
    lineage.members.insert(listing[i].key);
  }
  std::unordered_set<std::uint32_t> held;
  for (const ProcessStat& process : listing) {
    held.insert(process.key.pid);
    held.insert(process.pgid);
    held.insert(process.session);
  }
  std::erase_if(lineage.ids, [&](std::uint32_t id) { return id != lineage.group && !held.contains(id); });
  return members;
}

RunProcesses::RunProcesses(pid_t leader, std::string run_id)
    : group_(static_cast<std::uint32_t>(leader)), run_id_(std::move(run_id)) {
  lineage_.group = group_;
  lineage_.ids.insert(group_);
  watchdog::watch_group(group_);
}

RunProcesses::~RunProcesses() {
  // What was killed at the end is gone by now; the orphans among it are
  // this process's zombies, reaped here (absorb does).
  if (const auto listing = list_processes()) absorb(*listing);
  for (const ProcessKey& member : lineage_.members) watchdog::forget_process(member);
  watchdog::forget_group(group_);
}

std::vector<ProcessStat> RunProcesses::absorb(std::span<const ProcessStat> listing) {
  std::lock_guard lock(mutex_);
  const std::set<ProcessKey> before = lineage_.members;
  // Only this process's own children and adopted orphans are asked, each
  // once: the leaders of other runs and the programs the app started
  // carry no mark of this run.
  const auto marked = [&](const ProcessKey& process) {
    if (process.pid == group_ || unmarked_.contains(process)) return false;
    if (carries_mark(process.pid, run_id_)) return true;
    unmarked_.insert(process);
    return false;
  };
  std::vector<ProcessStat> members =
      trace(lineage_, listing, static_cast<std::uint32_t>(::getpid()), marked);
  // The group's own members are killed with the group; the rest one by one.
  for (const ProcessStat& process : members) {
    if (process.pgid != group_ && !before.contains(process.key)) watchdog::watch_process(process.key);
  }
  for (const ProcessKey& gone : before) {
    if (!lineage_.members.contains(gone)) watchdog::forget_process(gone);
  }
  // An orphan of the run that ended is this process's zombie now; the
  // leader's belongs to its Child.
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const ProcessStat& process : members) {
    if (process.state == 'Z' && process.ppid == self && process.key.pid != group_) reap_adopted(process.key);
  }
  return members;
}

std::set<std::uint32_t> RunProcesses::related_ids() const {
  std::lock_guard lock(mutex_);
  std::set<std::uint32_t> ids = lineage_.ids;
  for (const ProcessKey& member : lineage_.members) ids.insert(member.pid);
  return ids;
}

void RunProcesses::signal(int signal_number) {
  // Listed first, while the parents that link a process to the run live.
  const auto listing = list_processes();
  ::kill(-static_cast<pid_t>(group_), signal_number);
  if (!listing) return;
  // The group's own members had it with the group: a second SIGTERM can
  // mean "now, without cleaning up" to a program that handles the first.
  for (const ProcessStat& process : absorb(*listing)) {
    if (process.state != 'Z' && process.pgid != group_) signal_process(process.key, signal_number);
  }
}

std::optional<bool> RunProcesses::stopped() {
  const auto listing = list_processes();
  if (!listing) return std::nullopt;
  bool stopped = true;
  for (const ProcessStat& process : absorb(*listing)) {
    if (process.state != 'Z') stopped = false;
  }
  return stopped;
}

}  // namespace torvane::ports
