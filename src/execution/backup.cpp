/*
 * Copies each expected artifact that already exists into a per-run folder under the backups
 * folder, and proves every copy. backup resolves the entries, skips missing ones, builds a
 * destination from the run's start time and id, and calls copy_verified, which recreates folders
 * and hands regular files to copy_file. copy_file creates the destination exclusively, copies,
 * syncs, rereads both files through verify_copy and only then gives the copy the source's
 * permission bits; on any failure it removes the file it made. Links, sockets, devices and FIFOs
 * are refused.
 */
#include "execution/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "execution/artifacts.hpp"
#include "execution/working_directory.hpp"
#include "support/dir_listing.hpp"
#include "support/os_error.hpp"
#include "support/unique_fd.hpp"

namespace torvane::execution {

namespace fs = std::filesystem;
using support::UniqueFd;

namespace {

// Block size of the verification reads; the copy itself moves 64 KiB at a time.
constexpr std::size_t kBlock = 8192;

std::unexpected<std::string> os_failure() { return fail(support::last_os_error()); }

// Opens an artifact for reading without following a link swapped in after the
// checks, and without blocking on a FIFO; only a regular file is accepted.
Result<UniqueFd> open_source(const fs::path& path) {
  // O_NOFOLLOW fails on a link in the last component, and O_NONBLOCK keeps the open from waiting
  // for a writer on a FIFO, which the fstat check then refuses.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return os_failure();
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return os_failure();
  if (!S_ISREG(info.st_mode)) return fail("Artifact is not a regular file or directory");
  return fd;
}

// Reads until `buffer` is full or the end of the file; the bytes read.
Result<std::size_t> read_full(int fd, char* buffer, std::size_t size) {
  // Short reads are retried until the buffer is full, so a count below size means the end of the
  // file was reached; EINTR restarts the read.
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Result<void> write_all(int fd, const char* data, std::size_t size) {
  // Partial writes are resumed from where they stopped; EINTR retries without losing bytes.
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

Result<void> copy_bytes(int from, int to) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = read_full(from, buffer.data(), buffer.size());
    if (!got) return pass_on(got);
    // Zero bytes means the end of the source; an empty source leaves an empty copy.
    if (*got == 0) return {};
    if (auto put = write_all(to, buffer.data(), *got); !put) return put;
  }
}

// Reads both files afresh and compares them block by block.
Result<void> verify_copy(const fs::path& source, const fs::path& destination) {
  auto from = open_source(source);
  if (!from) return pass_on(from);
  UniqueFd to(::open(destination.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!to) return os_failure();
  std::array<char, kBlock> expected;
  std::array<char, kBlock> actual;
  for (;;) {
    // The source is read in plain reads of whatever size they return; the destination is then read
    // to exactly that many bytes, so the two blocks line up even when the source reads short.
    ssize_t got = ::read(from->get(), expected.data(), expected.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    if (got == 0) break;
    auto size = static_cast<std::size_t>(got);
    auto copied = read_full(to.get(), actual.data(), size);
    if (!copied) return pass_on(copied);
    // A destination shorter than its source is a failed verification too.
    if (*copied != size || std::memcmp(expected.data(), actual.data(), size) != 0) {
      return fail("Backup verification failed");
    }
  }
  struct stat source_info{};
  struct stat destination_info{};
  if (::fstat(from->get(), &source_info) != 0 || ::fstat(to.get(), &destination_info) != 0) {
    return os_failure();
  }
  // The loop stops at the source's end, so a destination longer than its source gets past it;
  // comparing sizes catches that and a source whose size changed meanwhile.
  if (source_info.st_size != destination_info.st_size) return fail("Backup size changed during copy");
  return {};
}

Result<void> copy_file(const fs::path& source, const fs::path& destination, mode_t source_mode) {
  if (!destination.has_parent_path()) return fail("Invalid backup destination");
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) return fail(support::os_error(error.value()));

  auto from = open_source(source);
  if (!from) return pass_on(from);
  // O_EXCL never overwrites an existing file, which is also what lets the failure path below
  // unlink it; 0666 is narrowed by the umask until the final fchmod.
  UniqueFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!to) return os_failure();

  auto copied = [&]() -> Result<void> {
    if (auto result = copy_bytes(from->get(), to.get()); !result) return result;
    // The data is synced before it is reread, so a copy is declared verified only once it has been
    // written out.
    if (::fsync(to.get()) != 0) return os_failure();
    if (auto result = verify_copy(source, destination); !result) return result;
    // The mask keeps the permission, setuid, setgid and sticky bits of the source mode and drops
    // its file type bits.
    if (::fchmod(to.get(), source_mode & 07777) != 0) return os_failure();
    return {};
  }();
  if (!copied) {
    // The file is ours (created exclusively above): a copy that did not
    // verify must not stay behind looking like a backup.
    to.reset();
    ::unlink(destination.c_str());
  }
  return copied;
}

}  // namespace

Result<void> copy_verified(const fs::path& source, const fs::path& destination) {
  struct stat info{};
  // lstat so a link is seen as a link and refused rather than copied through.
  if (::lstat(source.c_str(), &info) != 0) return os_failure();
  if (S_ISDIR(info.st_mode)) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return fail(support::os_error(error.value()));
    auto names = support::list_names(source.native());
    if (!names) return pass_on(names);
    for (const auto& name : *names) {
      // The first failure stops the walk; copies already made under the destination stay in place.
      if (auto copied = copy_verified(source / name, destination / name); !copied) return copied;
    }
    return {};
  }
  if (S_ISREG(info.st_mode)) return copy_file(source, destination, info.st_mode);
  if (S_ISLNK(info.st_mode)) {
    return fail(
        "Generic artifact backups do not follow symlinks. Use the verified release script for app "
        "bundles.");
  }
  return fail("Artifact is not a regular file or directory");
}

Result<std::vector<models::Artifact>> backup(const fs::path& working_directory,
                                             const models::Preset& preset, const models::Run& run) {
  std::vector<models::Artifact> copies;
  // A reserved path refuses the whole backup, while a missing artifact is only skipped.
  for (const auto& entry : preset.policy.expected_artifacts) {
    auto resolved = local_path(working_directory, entry);
    if (!resolved) return pass_on(resolved);
    if (is_reserved_artifact_path(working_directory, *resolved)) return fail("Unsafe artifact path");
    struct stat info{};
    // stat follows links here; copy_verified uses lstat and refuses an artifact that is a link.
    if (::stat(resolved->c_str(), &info) != 0) continue;  // nothing to preserve yet

    // For a run with id r7, started_at 42 and entry out/a.bin, this gives
    // ".torvane-backups/42-r7/out/a.bin" under the working directory.
    std::string destination_text =
        fmt::format("{}/{}-{}/{}", kBackupsFolder, run.started_at, run.id, entry);
    // The destination goes through the same local_path as the artifact, so its refusals apply to
    // it as well.
    auto destination = local_path(working_directory, destination_text);
    if (!destination) return pass_on(destination);
    if (auto copied = copy_verified(*resolved, *destination); !copied) {
      return pass_on(copied);
    }
    // The size recorded is that of the copy, not of the source.
    auto size = artifact_size(*destination);
    if (!size) return pass_on(size);
    copies.push_back({path_text(*destination), *size});
  }
  return copies;
}

}  // namespace torvane::execution
