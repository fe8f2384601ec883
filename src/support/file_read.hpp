// Reading a whole file that came from a folder the user did not write: only a
// regular file is read, and only up to a size limit, so a FIFO, a device or a
// link to one can neither block the caller nor make it read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace torvane::support {

enum class FileReadFailure {
  kOpen,        // open or fstat failed; `os_errno` says why (ENOENT: missing)
  kNotRegular,  // a folder, FIFO, socket or device
  kTooLarge,    // more than the limit's bytes
  kRead,        // read failed; `os_errno` says why
};

struct FileReadError {
  FileReadFailure failure;
  int os_errno = 0;     // 0 unless an OS call failed
  std::string message;  // for the user: the OS error text, or what was refused
};

// The bytes of the file at `path` (symbolic links followed), when it is a
// regular file of at most `max_bytes` bytes. The file is opened without
// blocking and checked after opening, so what is read is what was checked.
std::expected<std::string, FileReadError> read_regular_file(const std::string& path,
                                                             std::uint64_t max_bytes);

// At most the first `max_bytes` bytes of the file at `path`, opened and
// checked as read_regular_file does; a longer file is not refused, and no
// more than that is read of it.
std::expected<std::string, FileReadError> read_regular_file_start(const std::string& path,
                                                                   std::size_t max_bytes);

}  // namespace torvane::support
