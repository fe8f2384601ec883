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

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::string& path,
                                                             std::uint64_t max_bytes) {
  if (path.find('\0') != std::string::npos) return os_failure(FileReadFailure::kOpen, EINVAL);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return os_failure(FileReadFailure::kOpen, errno);

  struct stat info {};
  if (fstat(file.get(), &info) != 0) return os_failure(FileReadFailure::kOpen, errno);
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(FileReadError{FileReadFailure::kNotRegular, 0, "not a regular file"});
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large(max_bytes);

  // The file may grow after fstat: read at most one byte past the limit.
  std::string bytes;
  const std::uint64_t budget = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  std::uint64_t capacity = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(info.st_size) + 1);
  bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(capacity, 1)));
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (used >= budget) break;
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
