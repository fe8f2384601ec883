// The folder is opened with O_DIRECTORY and O_NONBLOCK so that a FIFO or a
// device put where a folder was expected is refused instead of blocking.
#include "support/dir_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/os_error.hpp"

namespace torvane::support {
namespace {

// Any mode that is not a regular file, folder or link, such as a FIFO, socket or device, maps to
// kOther.
EntryKind kind_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

// Uses the type readdir already gave. Only DT_UNKNOWN costs a system call, and when that fails the
// entry is still returned, as kUnknown.
EntryKind kind_from_dirent(DIR* dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryKind::kRegular;
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK: return EntryKind::kSymlink;
    case DT_UNKNOWN: break;
    default: return EntryKind::kOther;
  }
  // Some file systems leave the type out; ask without following links.
  struct stat info {};
  // Relative to the listing's own descriptor, so the name is looked up in this folder whatever the
  // current directory is. AT_SYMLINK_NOFOLLOW keeps a link reported as a link.
  if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kUnknown;
  }
  return kind_from_mode(info.st_mode);
}

}  // namespace

void DirListing::Closer::operator()(DIR* dir) const { closedir(dir); }

Result<DirListing> DirListing::open(const std::string& path) {
  // c_str() would cut the path at an embedded NUL and open a different name, so such a path is
  // refused with EINVAL.
  if (path.find('\0') != std::string::npos) return fail(os_error(EINVAL));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  // On success the DIR* owns fd and closedir closes it. On failure errno is saved first, because
  // close may change it.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(os_error(error));
  }
  return DirListing(dir);
}

std::optional<DirEntry> DirListing::next() {
  while (true) {
    // readdir returns null both at the end and on error, setting errno only on error, so errno is
    // cleared first to tell the two apart.
    errno = 0;
    const dirent* entry = readdir(dir_.get());
    if (entry == nullptr) {
      read_error_ = errno;
      return std::nullopt;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return DirEntry{entry->d_name, kind_from_dirent(dir_.get(), *entry)};
  }
}

// A read error ends this loop quietly: the entries read so far are returned and the error is not
// reported.
Result<std::vector<DirEntry>> list_directory(const std::string& path) {
  auto listing = DirListing::open(path);
  if (!listing) return pass_on(std::move(listing));
  std::vector<DirEntry> entries;
  while (auto entry = listing->next()) entries.push_back(std::move(*entry));
  return entries;
}

Result<std::vector<std::string>> list_names(const std::string& path) {
  auto listing = DirListing::open(path);
  if (!listing) return pass_on(std::move(listing));
  std::vector<std::string> names;
  while (auto entry = listing->next()) names.push_back(std::move(entry->name));
  // Checked after the loop because next() ends on a read error just as it ends at the last entry.
  if (listing->read_error() != 0) return fail(os_error(listing->read_error()));
  return names;
}

// The opened stream is closed again when the temporary result is destroyed.
bool can_list(const std::string& path) { return DirListing::open(path).has_value(); }

std::string join_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // An empty folder gets no separator, so the result is the bare relative name.
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

}  // namespace torvane::support
