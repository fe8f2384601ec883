/*
 * Reads a file only after opening it without blocking and checking, with fstat on the open
 * descriptor, that it is a regular file, so the check and the read concern the same file.
 * open_regular does this for both readers. read_regular_file_start fills one buffer of the given
 * size. read_regular_file sizes its buffer from st_size and grows it, reading up to one byte past
 * the limit so that growth after fstat is still caught. Each failure carries its kind, errno and
 * the os_error text.
 */
#include "support/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "support/os_error.hpp"
#include "support/unique_fd.hpp"

namespace torvane::support {
namespace {

std::unexpected<FileReadError> os_failure(FileReadFailure failure, int error) {
  return std::unexpected(FileReadError{failure, error, os_error(error)});
}

std::unexpected<FileReadError> too_large(std::uint64_t max_bytes) {
  return std::unexpected(FileReadError{FileReadFailure::kTooLarge, 0,
                                       fmt::format("file is larger than {} bytes", max_bytes)});
}

struct Opened {
  UniqueFd file;
  struct stat info {};
};

// The file at `path` opened for reading, when it is a regular file.
std::expected<Opened, FileReadError> open_regular(const std::string& path) {
  // c_str() would cut the path at an embedded NUL and open another name, so such a path is refused
  // with EINVAL.
  if (path.find('\0') != std::string::npos) return os_failure(FileReadFailure::kOpen, EINVAL);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Opened opened{UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))};
  if (opened.file.get() < 0) return os_failure(FileReadFailure::kOpen, errno);
  // fstat on the descriptor, not the path, so a file swapped in after open cannot pass the check.
  if (fstat(opened.file.get(), &opened.info) != 0) return os_failure(FileReadFailure::kOpen, errno);
  // A folder also opens with O_RDONLY, so it is refused here along with FIFOs and devices.
  if (!S_ISREG(opened.info.st_mode)) {
    return std::unexpected(FileReadError{FileReadFailure::kNotRegular, 0, "not a regular file"});
  }
  return opened;
}

}  // namespace

std::expected<std::string, FileReadError> read_regular_file_start(const std::string& path,
                                                                   std::size_t max_bytes) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The buffer is max_bytes long and is cut to what was read. A read of 0 bytes marks the end, and
  // stopping at the buffer's size means no more is read.
  std::string bytes(max_bytes, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t count = ::read(opened->file.get(), bytes.data() + used, bytes.size() - used);
    if (count < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return os_failure(FileReadFailure::kRead, errno);
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  bytes.resize(used);
  return bytes;
}

std::expected<std::string, FileReadError> read_regular_file(const std::string& path,
                                                             std::uint64_t max_bytes) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const UniqueFd& file = opened->file;
  const struct stat& info = opened->info;
  // Refuses early, from the size fstat saw, before anything is allocated.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large(max_bytes);

  // The file may grow after fstat: read at most one byte past the limit.
  std::string bytes;
  // The budget is the limit plus 1, so reading one byte past the limit proves the file grew beyond
  // it. At UINT64_MAX the +1 would wrap to 0, so the limit is kept as it is.
  const std::uint64_t budget = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  // Example: st_size 1002 and a limit of 1002 give a budget and capacity of 1003. Reading 1002
  // bytes, then 0, ends with used 1002, with no growth needed.
  std::uint64_t capacity = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(info.st_size) + 1);
  // The buffer must not start empty: at size 0, doubling would stay at 0.
  bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(capacity, 1)));
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      // A full buffer at the budget means one byte past the limit was read, so no further read is
      // needed.
      if (used >= budget) break;
      // Doubles, capped at the budget. Example: the file grows from 10 to 5000 bytes with a limit
      // of 100. The buffer goes 11, 22, 44, 88, 101, used reaches 101, and the file is refused
      // below.
      const std::uint64_t grown = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(used) * 2);
      bytes.resize(static_cast<std::size_t>(grown));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (count < 0) {
      if (errno == EINTR) continue;
      return os_failure(FileReadFailure::kRead, errno);
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  if (used > max_bytes) return too_large(max_bytes);
  bytes.resize(used);
  return bytes;
}

}  // namespace torvane::support
