// The change watch on Linux: one inotify instance for every folder, read by
// one thread that sleeps in poll until the kernel reports something, and
// stat stamps of the configuration files outside the repositories.
//
// Only what changes content or names is watched (writes, attribute changes,
// creations, deletions, moves): git's own reads of a repository, ours
// included, report nothing, so a folder at rest stays quiet.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "git/change_watch.hpp"
#include "git/config_listing.hpp"
#include "support/dir_listing.hpp"
#include "support/unique_fd.hpp"

namespace torvane::git {

namespace {

constexpr std::uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Filesystems whose changes may come from another machine, which the local
// kernel never reports.
bool remote_filesystem(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return true;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE (sshfs and the like)
    case 0x01021997u:  // 9P
    case 0x5346414Fu:  // AFS
    case 0x00C36400u:  // Ceph
    case 0x73757245u:  // Coda
    case 0x0000564Cu:  // NCP
      return true;
    default:
      return false;
  }
}

// A file's identity and change times; a missing file has its own stamp.
struct Stamp {
  int error = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const std::string& path) {
  struct stat info {};
  Stamp stamp;
  if (::stat(path.c_str(), &info) != 0) {
    stamp.error = errno;
    return stamp;
  }
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  // A device (/dev/null for "no file") reads the same whatever its times.
  if (!S_ISREG(info.st_mode)) return stamp;
  stamp.size = info.st_size;
  stamp.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.changed_ns = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
  return stamp;
}

std::size_t watch_budget() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  std::size_t most = 8192;
  in >> most;
  // The other half stays for editors and the rest of the session.
  return std::max<std::size_t>(most / 2, 1);
}

enum class State { kChanged, kArmed, kWatched };

struct Folder {
  State state = State::kChanged;
  bool dirty = true;  // something reported since the last arm
  std::string git_directory;
  std::vector<int> watches;
  std::vector<std::pair<std::string, Stamp>> stamps;
  std::vector<std::string> files;  // what the last settled probe read
  bool too_large = false;          // past the bound on folders: not walked again
};

class InotifyWatch final : public ChangeWatch {
 public:
  explicit InotifyWatch(std::size_t max_folders) : budget_(watch_budget()), max_folders_(max_folders) {
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!fd_ || !wake_) {
      fd_.reset();
      return;
    }
    try {
      reader_ = std::thread([this] { read_events(); });
    } catch (const std::system_error&) {
      fd_.reset();
    }
  }

  ~InotifyWatch() override {
    if (reader_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
      reader_.join();
    }
  }

  void arm(const std::string& folder) override {
    std::vector<std::string> files;
    std::uint64_t strays_before = 0;
    {
      std::lock_guard lock(mutex_);
      drain();
      Folder& entry = folders_[folder];
      release(folder, entry);
      entry.state = State::kChanged;
      entry.dirty = false;
      files = entry.files;
      if (!fd_ || entry.too_large) return;
      ++walking_;
      strays_before = strays_;
    }
    Folder armed;
    const bool whole = watch_repository(folder, files, armed);
    std::lock_guard lock(mutex_);
    --walking_;
    Folder& entry = folders_[folder];
    // A watch added meanwhile may have reported before it was known here.
    const bool unheard = strays_ != strays_before;
    entry.too_large = armed.too_large;
    if (whole) {
      for (int wd : armed.watches) by_watch_[wd].push_back(folder);
      entry.watches = std::move(armed.watches);
      entry.git_directory = std::move(armed.git_directory);
      entry.stamps = std::move(armed.stamps);
      entry.state = State::kArmed;
      if (unheard) entry.dirty = true;
    }
    collect();
  }

  void settle(const std::string& folder, const ProbeSources& sources) override {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(folder);
    if (found == folders_.end() || found->second.state != State::kArmed) return;
    Folder& entry = found->second;
    if (sources.git_directory != entry.git_directory) {
      entry.state = State::kChanged;
      release(folder, entry);
      return;
    }
    // A file this probe read that arm did not stamp may have changed since:
    // stamped now, it is trusted from the next probe on.
    bool all_stamped = true;
    for (const std::string& file : sources.files) {
      if (file.starts_with(entry.git_directory + "/")) continue;  // watched
      auto stamped = std::ranges::find(entry.stamps, file, &std::pair<std::string, Stamp>::first);
      if (stamped == entry.stamps.end()) {
        all_stamped = false;
        entry.stamps.emplace_back(file, stamp_of(file));
      }
    }
    entry.files = sources.files;
    entry.state = State::kWatched;
    if (!all_stamped) entry.dirty = true;
  }

  bool changed(const std::string& folder) override {
    std::lock_guard lock(mutex_);
    drain();
    auto found = folders_.find(folder);
    if (broken_ || found == folders_.end()) return true;
    Folder& entry = found->second;
    if (entry.state != State::kWatched || entry.dirty) return true;
    for (const auto& [file, stamp] : entry.stamps) {
      if (stamp_of(file) != stamp) {
        entry.dirty = true;
        return true;
      }
    }
    return false;
  }

  void keep_only(const std::vector<std::string>& folders) override {
    const std::unordered_set<std::string_view> listed(folders.begin(), folders.end());
    std::lock_guard lock(mutex_);
    std::vector<std::string> gone;
    for (const auto& [folder, entry] : folders_) {
      if (!listed.contains(folder)) gone.push_back(folder);
    }
    for (const std::string& folder : gone) {
      release(folder, folders_[folder]);
      folders_.erase(folder);
    }
    collect();
  }

  std::size_t watches() const override {
    std::lock_guard lock(mutex_);
    return by_watch_.size() + unclaimed_.size();
  }

 private:
  // Adds a watch on one folder; false past the bound or when the kernel
  // refuses.
  bool add(const std::string& path, Folder& armed) {
    {
      std::lock_guard lock(mutex_);
      if (by_watch_.size() + unclaimed_.size() >= budget_) return false;
    }
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kFolderMask);
    if (wd < 0) return false;
    armed.watches.push_back(wd);
    return true;
  }

  // Watches `top` and every folder below it, each before it is listed, so a
  // folder made during the walk is either listed or reported. `skip` is a
  // name left out at the top (the working tree's own git directory).
  bool watch_tree(const std::string& top, std::string_view skip, bool nested_repository_refused,
                  Folder& armed, std::size_t& folders) {
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
      std::string path = std::move(pending.back());
      pending.pop_back();
      if (++folders > max_folders_) {
        armed.too_large = true;
        return false;
      }
      if (!add(path, armed)) return false;
      auto listing = support::DirListing::open(path);
      if (!listing) return false;
      while (auto entry = listing->next()) {
        if (path == top && entry->name == skip) continue;
        // Another repository inside (a submodule, a nested clone): its
        // state reaches this one's status in ways not watched here.
        if (nested_repository_refused && entry->name == ".git") return false;
        if (entry->kind == support::EntryKind::kDirectory) {
          pending.push_back(support::join_path(path, entry->name));
        } else if (entry->kind == support::EntryKind::kUnknown) {
          return false;
        }
      }
      if (listing->read_error() != 0) return false;
    }
    return true;
  }

  bool watch_repository(const std::string& folder, const std::vector<std::string>& known_files,
                        Folder& armed) {
    auto git_directory = discovered_git_directory(folder);
    if (!git_directory) return false;
    const std::string top = std::filesystem::path(*git_directory).parent_path().string();
    if (remote_filesystem(top) || remote_filesystem(*git_directory)) return false;
    armed.git_directory = *git_directory;
    std::vector<std::string> files = read_files({}, folder);
    files.insert(files.end(), known_files.begin(), known_files.end());
    std::ranges::sort(files);
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) armed.stamps.emplace_back(file, stamp_of(file));

    std::size_t folders = 0;
    bool whole = add(*git_directory, armed);
    for (const char* below : {"refs", "info", "remotes", "branches"}) {
      const std::string path = *git_directory + "/" + below;
      struct stat info {};
      if (!whole || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      whole = watch_tree(path, {}, false, armed, folders);
    }
    whole = whole && watch_tree(top, ".git", true, armed, folders);
    if (!whole) {
      std::lock_guard lock(mutex_);
      unclaimed_.insert(unclaimed_.end(), armed.watches.begin(), armed.watches.end());
      armed.watches.clear();
    }
    return whole;
  }

  // Drops the folder's claim on its watches (the caller holds the lock).
  void release(const std::string& folder, Folder& entry) {
    for (int wd : entry.watches) {
      auto found = by_watch_.find(wd);
      if (found == by_watch_.end()) continue;  // the kernel dropped it
      auto& owners = found->second;
      if (auto owner = std::ranges::find(owners, folder); owner != owners.end()) {
        owners.erase(owner);
      }
      if (owners.empty()) {
        by_watch_.erase(found);
        unclaimed_.push_back(wd);
      }
    }
    entry.watches.clear();
  }

  // Removes the watches no folder claims, unless a walk that may have been
  // given one of them (the kernel answers the same watch for the same
  // folder) has not registered yet (the caller holds the lock).
  void collect() {
    if (walking_ > 0) return;
    for (int wd : unclaimed_) {
      if (!by_watch_.contains(wd)) ::inotify_rm_watch(fd_.get(), wd);
    }
    unclaimed_.clear();
  }

  void read_events() {
    pollfd polled[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (true) {
      if (::poll(polled, 2, -1) < 0) {
        if (errno == EINTR) continue;
        mark_all();
        return;
      }
      if (polled[1].revents != 0) return;
      std::lock_guard lock(mutex_);
      drain();
    }
  }

  // Takes in every event the kernel holds (the caller holds the lock).
  // Called by the reader when it wakes, and before every answer: a change
  // whose system call has returned is queued already, so it counts even
  // when the reader has not woken yet.
  void drain() {
    if (!fd_ || broken_) return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    while (true) {
      const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          mark_locked();
          continue;
        }
        auto found = by_watch_.find(event->wd);
        if (found == by_watch_.end()) {
          ++strays_;
          continue;
        }
        for (const std::string& folder : found->second) {
          if (auto entry = folders_.find(folder); entry != folders_.end()) entry->second.dirty = true;
        }
        // The kernel removed the watch (its folder is gone).
        if (event->mask & IN_IGNORED) by_watch_.erase(found);
      }
    }
  }

  void mark_locked() {
    for (auto& [folder, entry] : folders_) entry.dirty = true;
  }

  // Nothing more will be read: every folder counts as changed from now on.
  void mark_all() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

  const std::size_t budget_;
  const std::size_t max_folders_;
  support::UniqueFd fd_;
  support::UniqueFd wake_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::vector<std::string>> by_watch_;
  std::vector<int> unclaimed_;
  int walking_ = 0;
  bool broken_ = false;
  std::uint64_t strays_ = 0;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<ChangeWatch> make_change_watch(std::size_t max_folders) {
  return std::make_unique<InotifyWatch>(max_folders);
}

}  // namespace torvane::git
