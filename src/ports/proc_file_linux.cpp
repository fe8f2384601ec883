/*
 * Reads a whole file opened relative to a directory descriptor into a string, retrying reads that
 * a signal interrupts.
 */
#include "ports/proc_file_linux.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/unique_fd.hpp"

namespace torvane::ports {

bool read_proc_file(int at, const char* path, std::string& text) {
  support::UniqueFd fd(::openat(at, path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  // Cleared only after a successful open; a failed read leaves what was read so far.
  text.clear();
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace torvane::ports
