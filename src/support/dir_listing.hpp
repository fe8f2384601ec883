// Directory listing in the order the file system returns the entries, each
// with its own kind (symbolic links are reported as links, never followed).
// "." and ".." are never returned.
#pragma once

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace torvane::support {

enum class EntryKind {
  kRegular,
  kDirectory,
  kSymlink,
  kOther,    // FIFO, socket, device
  kUnknown,  // the file system gave no type and lstat failed
};

struct DirEntry {
  std::string name;  // raw bytes, as the file system holds them
  EntryKind kind = EntryKind::kUnknown;
};

// An open directory stream; owns its DIR* and closes it when destroyed.
class DirListing {
 public:
  // Fails with the OS error text when the path cannot be opened as a folder.
  static Result<DirListing> open(const std::string& path);

  // The next entry, or nullopt at the end (a read error also ends the
  // listing: the entries already returned stay valid).
  std::optional<DirEntry> next();
  // The OS error number that ended the listing early, 0 when none did.
  int read_error() const { return read_error_; }

 private:
  struct Closer {
    void operator()(DIR* dir) const;
  };
  explicit DirListing(DIR* dir) : dir_(dir) {}

  std::unique_ptr<DIR, Closer> dir_;
  int read_error_ = 0;
};

// Every entry of a folder, in listing order.
Result<std::vector<DirEntry>> list_directory(const std::string& path);

// Every entry name of a folder, in listing order. Unlike list_directory, an
// error part-way through fails the whole listing with the OS error text: for
// callers that must see every entry (a copy, a size total).
Result<std::vector<std::string>> list_names(const std::string& path);

// Whether the folder can be opened for listing (nothing is read).
bool can_list(const std::string& path);

// `folder` + "/" + `name`, without doubling the separator of "/".
std::string join_path(const std::string& folder, std::string_view name);

}  // namespace torvane::support
