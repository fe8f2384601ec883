// export_execution: a run's log, live or stored, as a plain-text file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "execution/plain_log.hpp"
#include "app/run_commands.hpp"
#include "models/run_state.hpp"
#include "storage/storage.hpp"
#include "support/os_error.hpp"
#include "support/unique_fd.hpp"

namespace torvane::app {

SaveDialogOptions export_dialog_options(std::string_view run_id) {
  SaveDialogOptions options;
  options.suggested_name = "torvane-" + std::string(run_id) + ".log";
  options.filters.push_back({"Log", {"log", "txt"}});
  return options;
}

std::string export_not_regular_file(std::string_view path) {
  return "Cannot export the log to " + std::string(path) + ": it is not a regular file";
}

std::string export_no_output(std::string_view path) {
  return "This execution has no output to export; " + std::string(path) + " was left as it was";
}

namespace {

Result<void> refuse_not_regular(const std::string& path) {
  return fail(export_not_regular_file(path));
}

// The file a chosen path stands for: a symbolic link is followed to what it
// names (existing or not), so the new log replaces the old one there and
// the link stays a link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return fail(support::os_error(error.value()));
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return fail(support::os_error(ELOOP));
}

// A new file beside `target`, removed again unless kept: the log is
// written there whole and only then renamed over the target, so a failure
// (a full disk, say) leaves the old file as it was.
class FileBeside {
 public:
  static Result<FileBeside> create(const std::filesystem::path& target) {
    // Hidden, and short enough beside the longest name a folder allows.
    const std::string name = target.filename().string().substr(0, 200);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::filesystem::path path =
          target.parent_path() / ("." + name + "." + models::id().substr(0, 8) + ".tmp");
      // 0666 before the file-creation mask, as a new log file is made.
      support::UniqueFd fd(
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd) return FileBeside(path, std::move(fd));
      if (errno != EEXIST) return fail(support::last_os_error());
    }
    return fail(support::os_error(EEXIST));
  }
  FileBeside(FileBeside&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  FileBeside& operator=(FileBeside&&) = delete;
  ~FileBeside() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }

  // Closes the written file (a close error can be the first report of a
  // failed write on network file systems) and renames it over `target`.
  Result<void> replace(const std::filesystem::path& target) {
    if (::close(fd_.release()) != 0) return fail(support::last_os_error());
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(support::last_os_error());
    path_.clear();
    return {};
  }

 private:
  FileBeside(std::filesystem::path path, support::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;  // empty once renamed
  support::UniqueFd fd_;
};

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(support::last_os_error());
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The rename reaches the disk with its folder's entry.
void sync_folder(const std::filesystem::path& folder) {
  support::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The log is in place either way; some file systems cannot sync a folder.
  if (opened) (void)::fsync(opened.get());
}

}  // namespace

Result<void> write_log_file(const std::string& path, std::string_view text) {
  if (path.find('\0') != std::string::npos) return fail(support::os_error(EINVAL));
  auto target = link_target(path);
  if (!target) return pass_on(std::move(target));
  // A FIFO, a device or a folder at the chosen path is no log file: it is
  // neither opened (which could block) nor replaced.
  struct stat before;
  const bool replacing = ::stat(target->c_str(), &before) == 0;
  if (replacing && !S_ISREG(before.st_mode)) return refuse_not_regular(path);
  // An empty log would only wipe what the file held, and answer as if a
  // log had been saved.
  if (text.empty()) return fail(export_no_output(path));

  const std::filesystem::path folder =
      target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
  if (!target->has_parent_path()) *target = folder / *target;
  auto file = FileBeside::create(*target);
  if (!file) return pass_on(std::move(file));
  if (replacing) {
    // The replacement keeps the old file's access bits and, where allowed,
    // its owner.
    if (::fchmod(file->fd(), before.st_mode & 07777) != 0) return fail(support::last_os_error());
    (void)::fchown(file->fd(), before.st_uid, before.st_gid);
  }
  if (auto written = write_all(file->fd(), text); !written) return written;
  if (::fsync(file->fd()) != 0) return fail(support::last_os_error());
  if (auto replaced = file->replace(*target); !replaced) return replaced;
  sync_folder(folder);
  return {};
}

Result<std::optional<std::string>> export_execution(runner::Runner& runner,
                                                    const std::string& run_id,
                                                    const SaveFileDialog& save_dialog) {
  auto live_output = runner.live_output(run_id);
  if (!live_output) return pass_on(std::move(live_output));
  // The store is asked even for a live run: its failure is the answer.
  auto stored = runner.storage().run(run_id);
  if (!stored) return pass_on(std::move(stored));
  std::string output;
  if (*live_output) {
    output = std::move(**live_output);
  } else if (*stored) {
    output = std::move((*stored)->output);
  } else {
    return fail(kLogUnavailable);
  }

  auto chosen = save_dialog(export_dialog_options(run_id));
  if (!chosen) return pass_on(std::move(chosen));
  if (!*chosen) return std::optional<std::string>();
  if (auto written = write_log_file(**chosen, execution::plain_log(output)); !written) {
    return pass_on(std::move(written));
  }
  return std::move(*chosen);
}

}  // namespace torvane::app
