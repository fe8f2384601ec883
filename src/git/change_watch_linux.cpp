// The change watch on Linux: one inotify instance for every folder, read by
// one thread that sleeps in poll until the kernel reports something, and
// stat stamps of the configuration files outside the repositories. Folders
// git ignores are neither walked nor watched: git says which they are.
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
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <condition_variable>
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
// Above and at a folder outside any repository: names appearing or going,
// and the folder itself moving.
constexpr std::uint32_t kDiscoveryMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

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
  // The rest stays for editors, language servers and the rest of the
  // session: the kernel's limit is the user's, not this program's.
  return std::max<std::size_t>(most / 4, 1);
}

// The time now on the clock file times are taken from (the kernel's coarse
// one, so that a file written after this reads at least this).
std::int64_t wall_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Whether a file may have changed at or after `since_ns` (wall_ns); times
// in whole seconds come from a filesystem that keeps no finer ones.
bool touched_since(const struct stat& info, std::int64_t since_ns) {
  for (const struct timespec& time : {info.st_mtim, info.st_ctim}) {
    const std::int64_t at = time.tv_sec * 1000000000LL + time.tv_nsec;
    const std::int64_t grain = time.tv_nsec == 0 ? 2000000000LL : 0;
    if (at + grain >= since_ns) return true;
  }
  return false;
}

// Names whose appearance in a folder, or in one above it, can put that
// folder into a repository: a ".git", or what makes a folder a bare one.
bool discovery_name(std::string_view name) {
  return name == ".git" || name == "HEAD" || name == "objects" || name == "refs" || name == "commondir";
}

enum class State { kChanged, kArmed, kWatched };
enum class Kind { kRepository, kOutside };

struct Folder {
  State state = State::kChanged;
  Kind kind = Kind::kRepository;
  bool dirty = true;          // something reported since the last arm
  bool tree_pending = false;  // armed repository whose working tree is not watched yet
  std::string git_directory;  // the common git directory (a repository)
  std::string top;            // the working tree's top (a repository)
  std::string real_path;      // the folder as git finds it (outside a repository)
  std::int64_t listed_at_ns = 0;  // when git was asked what it ignores
  std::vector<int> watches;
  std::vector<std::pair<std::string, Stamp>> stamps;
  std::vector<std::string> files;  // what the last settled probe read
  // The folders git ignored at the last listing; while nothing changed
  // since, its answer stands and is not asked again.
  std::optional<std::unordered_set<std::string>> left_out;
  // Past the bound on folders, or a watch refused: not walked again.
  bool unwatchable = false;
};

// An event about the watched folder itself, or a name that can make a
// repository appear.
bool discovery_event(const struct inotify_event& event) {
  if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) return true;
  return event.len > 0 && discovery_name(event.name);
}

// An event read while a walk was under way, numbered in the order read.
struct Stray {
  int wd;
  bool discovery;
  std::uint64_t number;
};

// A watch's claim by one folder: every event counts, or (a folder outside
// any repository, and those above it) only what can make a repository.
struct Claim {
  std::string folder;
  bool discovery_only = false;
};

// What one walk added, before it is registered.
struct Walk {
  std::vector<std::pair<int, bool>> watches;  // with discovery_only
  bool whole = true;
  bool unwatchable = false;
  bool recent_ignore_rules = false;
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

  void on_change(std::function<void(const std::string& folder)> listener) override {
    std::unique_lock lock(mutex_);
    // A listener being called may be on its way out once this returns.
    delivered_.wait(lock, [this] { return delivering_ == 0; });
    listener_ = std::move(listener);
  }

  void arm(const std::string& folder) override {
    std::vector<std::string> files;
    std::optional<std::unordered_set<std::string>> left_out;
    const std::int64_t armed_at_ns = wall_ns();
    std::uint64_t strays_before = 0;
    {
      std::lock_guard lock(mutex_);
      drain();
      if (!changed_locked(folder)) left_out = std::move(folders_[folder].left_out);
      Folder& entry = folders_[folder];
      entry.left_out.reset();
      release(folder, entry);
      entry.state = State::kChanged;
      entry.dirty = false;
      entry.tree_pending = false;
      files = entry.files;
      if (!fd_ || entry.unwatchable) {
        entry.dirty = true;
        return;
      }
      ++walking_;
      strays_before = strays_seen_;
    }
    Walk walk;
    Folder armed;
    if (auto layout = discovered_layout(folder)) {
      armed.kind = Kind::kRepository;
      watch_repository(folder, *layout, files, left_out, armed_at_ns, armed, walk);
    } else {
      armed.kind = Kind::kOutside;
      watch_outside(folder, armed, walk);
    }
    {
      std::lock_guard lock(mutex_);
      Folder& entry = finish_walk(folder, walk, strays_before);
      if (walk.whole) {
        entry.kind = armed.kind;
        entry.git_directory = std::move(armed.git_directory);
        entry.top = std::move(armed.top);
        entry.real_path = std::move(armed.real_path);
        entry.stamps = std::move(armed.stamps);
        entry.state = State::kArmed;
        // The tree waits for git's listing, unless the last one stood.
        entry.tree_pending = entry.kind == Kind::kRepository && !left_out;
        if (walk.recent_ignore_rules) entry.dirty = true;
        if (entry.kind == Kind::kRepository) entry.left_out = std::move(left_out);
      }
      collect();
    }
    deliver();
  }

  std::optional<std::string> tree_to_list(const std::string& folder) override {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(folder);
    if (found == folders_.end() || found->second.state != State::kArmed || !found->second.tree_pending) {
      return std::nullopt;
    }
    // Ignore rules changed from now on may not be in git's answer.
    found->second.listed_at_ns = wall_ns();
    return found->second.top;
  }

  void watch_tree(const std::string& folder, const std::vector<std::string>* ignored) override {
    std::string top;
    std::int64_t listed_at_ns = 0;
    std::uint64_t strays_before = 0;
    {
      std::lock_guard lock(mutex_);
      auto found = folders_.find(folder);
      if (found == folders_.end() || found->second.state != State::kArmed || !found->second.tree_pending) {
        return;
      }
      Folder& entry = found->second;
      entry.tree_pending = false;
      if (ignored == nullptr) {
        entry.state = State::kChanged;
        release(folder, entry);
        collect();
        return;
      }
      top = entry.top;
      listed_at_ns = entry.listed_at_ns;
      ++walking_;
      strays_before = strays_seen_;
    }
    std::unordered_set<std::string> left_out;
    for (const std::string& path : *ignored) {
      // Only whole folders matter to the walk; ignored files live in
      // folders it watches anyway.
      if (path.ends_with('/')) left_out.insert(top + "/" + path.substr(0, path.size() - 1));
    }
    Walk walk;
    std::size_t folders = 0;
    walk.whole = watch_tree_folders(top, left_out, listed_at_ns, walk, folders);
    {
      std::lock_guard lock(mutex_);
      Folder& entry = finish_walk(folder, walk, strays_before);
      if (walk.recent_ignore_rules) entry.dirty = true;
      if (!walk.whole) {
        entry.state = State::kChanged;
        release(folder, entry);
      } else {
        entry.left_out = std::move(left_out);
      }
      collect();
    }
    deliver();
  }

  void settle(const std::string& folder, const ProbeSources& sources) override {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(folder);
    if (found == folders_.end()) return;
    Folder& entry = found->second;
    if (sources.gone) {
      // Nothing left to watch; whatever appears there is probed afresh.
      entry.state = State::kChanged;
      release(folder, entry);
      collect();
      return;
    }
    if (entry.state != State::kArmed) return;
    const bool agrees = entry.kind == Kind::kOutside
                            ? sources.outside_repository
                            : !entry.tree_pending && !sources.outside_repository &&
                                  sources.git_directory == entry.git_directory;
    if (!agrees) {
      entry.state = State::kChanged;
      release(folder, entry);
      collect();
      return;
    }
    // A file this probe read that arm did not stamp may have changed since:
    // stamped now, it is trusted from the next probe on.
    bool all_stamped = true;
    for (const std::string& file : entry.kind == Kind::kRepository ? sources.files : std::vector<std::string>()) {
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
    bool answer = true;
    {
      std::lock_guard lock(mutex_);
      drain();
      answer = changed_locked(folder);
    }
    deliver();
    return answer;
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
  bool changed_locked(const std::string& folder) {
    auto found = folders_.find(folder);
    if (broken_ || found == folders_.end()) return true;
    Folder& entry = found->second;
    if (entry.state != State::kWatched || entry.dirty) return true;
    if (entry.kind == Kind::kOutside) {
      // A link on the way there pointed elsewhere: another folder.
      std::error_code error;
      if (std::filesystem::canonical(folder, error).string() != entry.real_path || error) {
        entry.dirty = true;
        return true;
      }
      return false;
    }
    for (const auto& [file, stamp] : entry.stamps) {
      if (stamp_of(file) != stamp) {
        entry.dirty = true;
        return true;
      }
    }
    return false;
  }

  // Registers a walk's watches for `folder`, or hands them back when the
  // walk was not whole (the caller holds the lock).
  Folder& finish_walk(const std::string& folder, Walk& walk, std::uint64_t strays_before) {
    --walking_;
    Folder& entry = folders_[folder];
    if (walk.unwatchable) entry.unwatchable = true;
    if (!walk.whole) {
      for (const auto& [wd, discovery_only] : walk.watches) unclaimed_.push_back(wd);
      return entry;
    }
    for (const auto& [wd, discovery_only] : walk.watches) {
      by_watch_[wd].push_back({folder, discovery_only});
      entry.watches.push_back(wd);
    }
    // A watch of this walk may have reported before the walk was known here;
    // where only what can make a repository counts, nothing else does.
    for (const Stray& stray : strays_) {
      if (stray.number < strays_before) continue;
      auto watched = std::ranges::find(walk.watches, stray.wd, &std::pair<int, bool>::first);
      if (watched != walk.watches.end() && (stray.discovery || !watched->second)) entry.dirty = true;
    }
    if (walking_ == 0) strays_.clear();
    return entry;
  }

  // Adds a watch on one folder; false past the budget, or when the kernel
  // refuses or the folder cannot be watched (the walk is then not whole).
  bool add(const std::string& path, bool discovery_only, Walk& walk) {
    {
      std::lock_guard lock(mutex_);
      if (by_watch_.size() + unclaimed_.size() + walk.watches.size() >= budget_) {
        walk.unwatchable = true;
        if (!told_budget_) {
          told_budget_ = true;
          std::fprintf(stderr,
                       "torvane: the git change watch reached its budget of %zu kernel watches (a quarter of "
                       "fs.inotify.max_user_watches); projects past it are read with git at every refresh\n",
                       budget_);
        }
        return false;
      }
    }
    // Watches of one folder for several claims add up their events.
    const std::uint32_t mask = discovery_only ? kDiscoveryMask : kFolderMask;
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
      if (errno == ENOSPC) {
        walk.unwatchable = true;
        std::lock_guard lock(mutex_);
        if (!told_refused_) {
          told_refused_ = true;
          std::fprintf(stderr,
                       "torvane: the kernel refused a file watch (fs.inotify.max_user_watches is used up by this "
                       "and other programs); projects that cannot be watched are read with git at every "
                       "refresh\n");
        }
      }
      return false;
    }
    walk.watches.emplace_back(wd, discovery_only);
    return true;
  }

  // Watches a git directory: its own folder (HEAD, the index, packed refs,
  // the configuration) and the folders below it whose files name commits
  // or hold rules (refs, info, remotes, branches), not the objects.
  bool watch_git_directory(const std::string& directory, Walk& walk, std::size_t& folders) {
    if (!add(directory, false, walk)) return false;
    for (const char* below : {"refs", "info", "remotes", "branches"}) {
      const std::string path = directory + "/" + below;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      // No ".git" or ignore file lives there: every folder is watched.
      if (!watch_tree_folders(path, {}, 0, walk, folders)) return false;
    }
    return true;
  }

  bool watch_layout(const GitLayout& layout, Walk& walk, std::size_t& folders) {
    if (!watch_git_directory(layout.common_directory, walk, folders)) return false;
    return layout.own_directory == layout.common_directory ||
           watch_git_directory(layout.own_directory, walk, folders);
  }

  bool count_folder(Walk& walk, std::size_t& folders) {
    if (++folders <= max_folders_) return true;
    walk.unwatchable = true;
    return false;
  }

  // The folders of a working tree that git sees (or of a tree in a git
  // directory): each watched before it is listed, so a folder made during
  // the walk is either listed or reported; what git ignores (`left_out`) not entered; another repository
  // inside (a submodule, a nested clone) not entered either, its git
  // directories watched instead (a submodule counts by the commit its HEAD
  // names). A ".gitignore" changed since git was asked may not be in its
  // answer: the walk then says so.
  bool watch_tree_folders(const std::string& top, const std::unordered_set<std::string>& left_out,
                          std::int64_t listed_at_ns, Walk& walk, std::size_t& folders) {
    std::vector<std::string> pending{top};
    std::vector<support::DirEntry> entries;
    while (!pending.empty()) {
      std::string path = std::move(pending.back());
      pending.pop_back();
      if (!count_folder(walk, folders) || !add(path, false, walk)) return false;
      auto listing = support::DirListing::open(path);
      if (!listing) return false;
      entries.clear();
      bool nested = false;
      while (auto entry = listing->next()) {
        if (entry->kind == support::EntryKind::kUnknown) return false;
        if (entry->name == ".git") nested = path != top;
        entries.push_back(std::move(*entry));
      }
      if (listing->read_error() != 0) return false;
      if (nested) {
        auto layout = layout_at(path);
        if (!layout || !watch_layout(*layout, walk, folders)) return false;
        continue;
      }
      for (const support::DirEntry& entry : entries) {
        if (entry.name == ".git") continue;
        const std::string child = support::join_path(path, entry.name);
        if (entry.kind == support::EntryKind::kDirectory) {
          if (!left_out.contains(child)) pending.push_back(child);
        } else if (entry.name == ".gitignore") {
          struct stat info {};
          if (::stat(child.c_str(), &info) == 0 && touched_since(info, listed_at_ns)) {
            walk.recent_ignore_rules = true;
          }
        }
      }
    }
    return true;
  }

  // The git directories, and the working tree too where the last listing
  // of what git ignores (`left_out`) stands.
  void watch_repository(const std::string& folder, const GitLayout& layout,
                        const std::vector<std::string>& known_files,
                        const std::optional<std::unordered_set<std::string>>& left_out, std::int64_t armed_at_ns,
                        Folder& armed, Walk& walk) {
    if (remote_filesystem(layout.top) || remote_filesystem(layout.common_directory) ||
        remote_filesystem(layout.own_directory)) {
      walk.whole = false;
      return;
    }
    armed.git_directory = layout.common_directory;
    armed.top = layout.top;
    std::vector<std::string> files = read_files({}, folder);
    files.insert(files.end(), known_files.begin(), known_files.end());
    std::ranges::sort(files);
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) armed.stamps.emplace_back(file, stamp_of(file));
    std::size_t folders = 0;
    walk.whole = watch_layout(layout, walk, folders) &&
                 (!left_out || watch_tree_folders(layout.top, *left_out, armed_at_ns, walk, folders));
  }

  // A folder outside any repository: it and every folder above it, for
  // what could put it into one.
  void watch_outside(const std::string& folder, Folder& armed, Walk& walk) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(folder, error);
    if (error || remote_filesystem(path.string())) {
      walk.whole = false;
      return;
    }
    armed.real_path = path.string();
    while (true) {
      if (!add(path.string(), true, walk)) {
        walk.whole = false;
        return;
      }
      if (path == path.parent_path()) return;
      path = path.parent_path();
    }
  }

  // Drops the folder's claim on its watches (the caller holds the lock).
  void release(const std::string& folder, Folder& entry) {
    for (int wd : entry.watches) {
      auto found = by_watch_.find(wd);
      if (found == by_watch_.end()) continue;  // the kernel dropped it
      auto& claims = found->second;
      if (auto claim = std::ranges::find(claims, folder, &Claim::folder); claim != claims.end()) {
        claims.erase(claim);
      }
      if (claims.empty()) {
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
      {
        std::lock_guard lock(mutex_);
        drain();
      }
      deliver();
    }
  }

  // Marks a folder changed; the first report since its arm is told to the
  // listener (the caller holds the lock).
  void mark(const std::string& folder) {
    auto entry = folders_.find(folder);
    if (entry == folders_.end()) return;
    if (!entry->second.dirty) told_.push_back(folder);
    entry->second.dirty = true;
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
          for (const auto& [folder, entry] : folders_) mark(folder);
          continue;
        }
        const bool discovery = discovery_event(*event);
        auto found = by_watch_.find(event->wd);
        // A walk under way may hold this watch, known here or not yet (the
        // kernel answers the same watch for the same folder). A watch removed
        // here says so last, which tells of no change (a folder deleted says
        // so first, with IN_DELETE_SELF).
        if (walking_ > 0 && !(found == by_watch_.end() && (event->mask & IN_IGNORED))) {
          strays_.push_back({event->wd, discovery, strays_seen_});
        }
        ++strays_seen_;
        if (found == by_watch_.end()) continue;
        for (const Claim& claim : found->second) {
          if (!claim.discovery_only || discovery) mark(claim.folder);
        }
        // The kernel removed the watch (its folder is gone).
        if (event->mask & IN_IGNORED) by_watch_.erase(found);
      }
    }
  }

  // Tells the listener what was marked, outside the lock.
  void deliver() {
    std::vector<std::string> folders;
    std::function<void(const std::string&)> listener;
    {
      std::lock_guard lock(mutex_);
      if (told_.empty() || !listener_) {
        told_.clear();
        return;
      }
      folders.swap(told_);
      listener = listener_;
      ++delivering_;
    }
    for (const std::string& folder : folders) listener(folder);
    {
      std::lock_guard lock(mutex_);
      --delivering_;
    }
    delivered_.notify_all();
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
  // Guards everything below; taken briefly, never across a walk or a call
  // of the listener.
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::vector<Claim>> by_watch_;
  std::vector<int> unclaimed_;
  std::vector<std::string> told_;  // marked, not yet told to the listener
  std::function<void(const std::string&)> listener_;
  int delivering_ = 0;  // calls of the listener under way
  std::condition_variable delivered_;
  int walking_ = 0;
  bool broken_ = false;
  bool told_budget_ = false;
  bool told_refused_ = false;
  // Events read while a walk is under way, each numbered; dropped once no
  // walk is.
  std::vector<Stray> strays_;
  std::uint64_t strays_seen_ = 0;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<ChangeWatch> make_change_watch(std::size_t max_folders) {
  return std::make_unique<InotifyWatch>(max_folders);
}

}  // namespace torvane::git
