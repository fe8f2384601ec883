// The Linux sampler: every figure from /proc, no process started. One pass
// over /proc's process entries serves all the groups of a listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ports/proc_file_linux.hpp"
#include "ports/metrics.hpp"
#include "ports/proc_readers.hpp"
#include "ports/run_processes.hpp"
#include "support/unique_fd.hpp"

namespace torvane::ports {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A listing of `at`/`path` (which it opens itself); null when it cannot be
// opened.
Dir open_dir(int at, const char* path) {
  const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return Dir(dir);
}

bool is_number(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

std::optional<double> seconds_since_boot() {
  timespec now{};
  // The clock /proc's start times count on.
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process ids that stand in /proc, each with the inode of its entry;
// none when /proc cannot be listed.
std::optional<std::vector<std::pair<std::uint32_t, std::uint64_t>>> list_processes(int proc) {
  Dir listing = open_dir(proc, ".");
  if (!listing) return std::nullopt;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> processes;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    if (!is_number(entry->d_name)) continue;
    std::uint32_t pid = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    processes.emplace_back(pid, entry->d_ino);
  }
  // Not even this process is listed: /proc is not what it should be.
  if (processes.empty()) return std::nullopt;
  return processes;
}

// The inodes of the sockets `pid` holds open; those of a process whose
// descriptors cannot be read (another user's) are not known.
void add_socket_inodes(int proc, std::uint32_t pid, std::vector<std::uint64_t>& inodes) {
  const std::string folder = std::to_string(pid) + "/fd";
  Dir listing = open_dir(proc, folder.c_str());
  if (!listing) return;
  const int fd_folder = ::dirfd(listing.get());
  std::array<char, 64> link;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_number(entry->d_name)) continue;
    const ssize_t size = ::readlinkat(fd_folder, entry->d_name, link.data(), link.size());
    if (size <= 0) continue;
    if (auto inode = socket_inode(std::string_view(link.data(), static_cast<std::size_t>(size)))) {
      inodes.push_back(*inode);
    }
  }
}

// The listening TCP sockets of this network namespace, inode to port; none
// when neither table can be read.
std::optional<std::unordered_map<std::uint64_t, std::uint16_t>> listening_sockets(int proc) {
  std::unordered_map<std::uint64_t, std::uint16_t> sockets;
  bool read_any = false;
  std::string text;
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    if (!read_proc_file(proc, table, text)) continue;
    read_any = true;
    sockets.merge(read_listening_sockets(text));
  }
  if (!read_any) return std::nullopt;
  return sockets;
}

}  // namespace

// The /proc sample of every group; none when /proc cannot be read, so the
// tools answer instead.
std::optional<std::vector<Metrics>> GroupSampler::read_proc(std::span<const GroupRequest> groups) {
  const support::UniqueFd proc(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<double> now = seconds_since_boot();
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (!proc || !now || ticks_per_second <= 0 || page_size <= 0) return std::nullopt;
  const auto listed = list_processes(proc.get());
  if (!listed) return std::nullopt;

  std::unordered_set<std::uint32_t> wanted;
  // The ids that make a process a candidate of a traced run (as its id,
  // parent, group or session): such a process is always read afresh.
  std::unordered_set<std::uint32_t> related;
  for (const GroupRequest& group : groups) {
    wanted.insert(group.pgid);
    if (group.processes != nullptr) {
      for (std::uint32_t id : group.processes->related_ids()) related.insert(id);
    }
  }
  std::unordered_map<std::uint32_t, std::vector<ProcessStat>> members;
  std::vector<ProcessStat> read_afresh;
  std::unordered_map<std::uint32_t, Seen> still_seen;
  std::string path;
  std::string text;
  for (const auto& [pid, entry] : *listed) {
    // A process read before in a group not asked about is still there: its
    // stat is not read again.
    if (const auto known = seen_.find(pid);
        known != seen_.end() && known->second.entry == entry && !wanted.contains(known->second.pgid) &&
        !related.contains(pid) && !related.contains(known->second.ppid) &&
        !related.contains(known->second.pgid) && !related.contains(known->second.session)) {
      still_seen.emplace(pid, known->second);
      continue;
    }
    path.assign(std::to_string(pid)).append("/stat");
    // Gone meanwhile, or not readable: tried again next time.
    if (!read_proc_file(proc.get(), path.c_str(), text)) continue;
    const auto stat = read_proc_stat(text);
    if (!stat) continue;
    still_seen.emplace(pid, Seen{entry, stat->pgid, stat->ppid, stat->session});
    if (wanted.contains(stat->pgid)) members[stat->pgid].push_back(*stat);
    read_afresh.push_back(*stat);
  }
  seen_ = std::move(still_seen);
  // A traced run's processes are those its tracing finds, in its group or not.
  std::vector<std::vector<ProcessStat>> traced(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].processes != nullptr) traced[i] = groups[i].processes->absorb(read_afresh);
  }

  std::vector<Metrics> samples(groups.size());
  std::vector<std::vector<std::uint64_t>> inodes(groups.size());
  bool any_socket = false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto found = members.find(groups[i].pgid);
    const std::span<const ProcessStat> group =
        groups[i].processes != nullptr ? std::span<const ProcessStat>(traced[i])
        : found == members.end()       ? std::span<const ProcessStat>()
                                       : std::span<const ProcessStat>(found->second);
    samples[i].cpu = group_cpu(group, *now, ticks_per_second, groups[i].history);
    for (const ProcessStat& process : group) {
      samples[i].memory += process.resident_pages * static_cast<std::uint64_t>(page_size);
      add_socket_inodes(proc.get(), process.key.pid, inodes[i]);
    }
    any_socket = any_socket || !inodes[i].empty();
  }
  // Most quiet runs hold no socket at all: the tables are read only for
  // those that do.
  if (!any_socket) return samples;
  const auto sockets = listening_sockets(proc.get());
  if (!sockets) return std::nullopt;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::uint64_t inode : inodes[i]) {
      if (const auto found = sockets->find(inode); found != sockets->end()) {
        samples[i].ports.push_back(found->second);
      }
    }
    std::ranges::sort(samples[i].ports);
    const auto repeated = std::ranges::unique(samples[i].ports);
    samples[i].ports.erase(repeated.begin(), repeated.end());
  }
  return samples;
}

std::vector<Metrics> GroupSampler::inspect(std::span<const GroupRequest> groups) {
  if (groups.empty()) return {};
  if (auto samples = read_proc(groups)) return std::move(*samples);
  std::vector<std::uint32_t> pgids;
  for (const GroupRequest& group : groups) pgids.push_back(group.pgid);
  return inspect_with_tools(pgids);
}

std::vector<Metrics> inspect_groups(std::span<const GroupRequest> groups) {
  return GroupSampler().inspect(groups);
}

}  // namespace torvane::ports
