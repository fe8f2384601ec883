#include "ports/run_processes.hpp"

#include <unordered_map>

namespace torvane::ports {

std::vector<ProcessStat> descendants(std::span<const ProcessStat> listing, std::uint32_t root) {
  std::unordered_map<std::uint32_t, std::uint32_t> parent_of;
  parent_of.reserve(listing.size());
  for (const ProcessStat& process : listing) parent_of.emplace(process.key.pid, process.ppid);
  // Whether each id descends from root, settled along each chain once.
  std::unordered_map<std::uint32_t, bool> below;
  below.reserve(listing.size());
  below[root] = true;
  std::vector<std::uint32_t> chain;
  const auto descends = [&](std::uint32_t pid) {
    chain.clear();
    bool answer = false;
    for (std::uint32_t at = pid;;) {
      if (const auto known = below.find(at); known != below.end()) {
        answer = known->second;
        break;
      }
      const auto parent = parent_of.find(at);
      // Init, a kernel thread, or a parent not listed: not below root. A
      // loop (ids reused while the listing was read) ends the chain too.
      if (parent == parent_of.end() || parent->second == 0 || chain.size() > listing.size()) break;
      chain.push_back(at);
      at = parent->second;
    }
    for (std::uint32_t id : chain) below[id] = answer;
    return answer;
  };
  std::vector<ProcessStat> found;
  for (const ProcessStat& process : listing) {
    if (process.key.pid != root && descends(process.key.pid)) found.push_back(process);
  }
  return found;
}

std::vector<ProcessStat> RunProcesses::absorb(std::span<const ProcessStat> listing) {
  std::vector<ProcessStat> members = descendants(listing, reaper_);
  std::lock_guard lock(mutex_);
  members_.clear();
  for (const ProcessStat& process : members) members_.insert(process.key.pid);
  return members;
}

std::set<std::uint32_t> RunProcesses::related_ids() const {
  std::lock_guard lock(mutex_);
  std::set<std::uint32_t> ids = members_;
  ids.insert(reaper_);
  return ids;
}

}  // namespace torvane::ports
