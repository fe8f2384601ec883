// export_execution: a run's log, live or stored, as a plain-text file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "execution/plain_log.hpp"
#include "app/run_commands.hpp"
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

namespace {

Result<void> refuse_not_regular(const std::string& path) {
  return fail(export_not_regular_file(path));
}

}  // namespace

Result<void> write_log_file(const std::string& path, std::string_view text) {
  if (path.find('\0') != std::string::npos) return fail(support::os_error(EINVAL));
  // A FIFO, a device or a folder at the chosen path would block the export or
  // swallow the log: only a regular file (or a new one) is written.
  struct stat before;
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return refuse_not_regular(path);
  }
  // Non-blocking, and truncated only once it is known to be a regular file,
  // so a FIFO put in its place meanwhile neither blocks nor is written to.
  support::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file) {
    const int error = errno;
    // A FIFO without a reader or a socket.
    if (error == ENXIO) return refuse_not_regular(path);
    return fail(support::os_error(error));
  }
  struct stat opened;
  if (::fstat(file.get(), &opened) != 0) return fail(support::last_os_error());
  if (!S_ISREG(opened.st_mode)) return refuse_not_regular(path);
  if (::ftruncate(file.get(), 0) != 0) return fail(support::last_os_error());
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(support::last_os_error());
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return fail(support::last_os_error());
  // A close error can be the first report of a failed write (network file
  // systems), so it is not ignored.
  if (::close(file.release()) != 0) return fail(support::last_os_error());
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
