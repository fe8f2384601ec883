// The Linux side of a run's processes: the listing of /proc, and signals
// through pidfds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>

#include "ports/proc_file_linux.hpp"
#include "ports/run_processes.hpp"
#include "support/unique_fd.hpp"

namespace torvane::ports {
namespace {

std::optional<ProcessStat> stat_of(int proc, std::uint32_t pid) {
  std::string text;
  const std::string path = std::to_string(pid) + "/stat";
  if (!read_proc_file(proc, path.c_str(), text)) return std::nullopt;
  return read_proc_stat(text);
}

// A pidfd of the process, when its id still names it.
support::UniqueFd open_if_same(const ProcessKey& process) {
  support::UniqueFd pidfd(pidfd_open(static_cast<pid_t>(process.pid), 0));
  if (!pidfd) return {};
  // pidfd_open gives close-on-exec descriptors; checked once it is held, so
  // the id can no longer pass to another process.
  const support::UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto now = proc ? stat_of(proc.get(), process.pid) : std::nullopt;
  if (!now || now->key != process) return {};
  return pidfd;
}

}  // namespace

std::optional<std::vector<ProcessStat>> list_processes(const std::string& proc_root) {
  const support::UniqueFd proc(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return std::nullopt;
  // The listing gets a descriptor of its own; `proc` opens the stat files.
  support::UniqueFd listed(::fcntl(proc.get(), F_DUPFD_CLOEXEC, 0));
  DIR* dir = listed ? ::fdopendir(listed.get()) : nullptr;
  if (dir == nullptr) return std::nullopt;
  listed.release();
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
  std::vector<ProcessStat> processes;
  std::string text;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) continue;
    if (auto stat = stat_of(proc.get(), pid)) processes.push_back(*stat);
  }
  if (processes.empty()) return std::nullopt;
  return processes;
}

bool signal_process(const ProcessKey& process, int signal_number) {
  const support::UniqueFd pidfd = open_if_same(process);
  return pidfd && pidfd_send_signal(pidfd.get(), signal_number, nullptr, 0) == 0;
}


}  // namespace torvane::ports
