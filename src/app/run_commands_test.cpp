/*
 * Tests export_execution and write_log_file against a real store and Runner from CommandsFixture,
 * with FakeDialog standing in for the save dialog and recording each request. Stored, live, empty,
 * cancelled, unknown and unreadable runs are exported, and targets that are old files, links,
 * FIFOs, folders, devices and missing folders are tried. SmallDisk mounts a small tmpfs so a full
 * disk can be tried, and is skipped without root. RunRoad drives one run from prepare through
 * confirm, export and stop, then exports it again from the history.
 */
#include "app/run_commands.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "app/project_commands.hpp"
#include "app/project_commands_test_support.hpp"
#include "execution/failure.hpp"
#include "storage/storage.hpp"
#include "support/os_error.hpp"

using namespace torvane::models::literals;

namespace torvane::app {
namespace {

using testing::CommandsFixture;
using testing::read_file;
using testing::write_file;

// A save dialog that answers a fixed path (or cancel, or an error) and
// remembers what it was asked.
struct FakeDialog {
  // Each call answers this same value: a path, an empty optional for cancel, or an error that
  // export_execution passes on unchanged.
  Result<std::optional<std::string>> answer;
  // Grows by one per call, so an empty list proves export_execution failed before it opened the
  // dialog.
  std::vector<SaveDialogOptions> asked;

  // The lambda captures `this`, so the FakeDialog must outlive every call of the function; tests
  // keep it on the stack and may reuse it for a second export.
  SaveFileDialog function() {
    return [this](const SaveDialogOptions& options) {
      asked.push_back(options);
      return answer;
    };
  }
};

class RunCommands : public CommandsFixture {
 protected:
  FakeDialog dialog_to(const std::filesystem::path& path) {
    return FakeDialog{std::optional<std::string>(path.string()), {}};
  }
};

TEST_F(RunCommands, ExportOfAFinishedRunWritesPlainTextOverAnOldFile) {
  models::Run run = make_run("failed"_status);
  // Mixes a redaction marker, colour and title control sequences, a tab and a CRLF; the expected
  // file keeps the tab and the CRLF and drops only the control sequences.
  run.output = "token=[REDACTED]\n\x1b[31mred\x1b[0m\ttab\r\n[stderr] \x1b]0;title\x07oops\n";
  ASSERT_TRUE(storage_->save_run(run));
  const auto file = root_ / "out" / "old.log";
  // 4096 bytes, far longer than the new log, so a write in place without truncation would leave
  // trailing x's behind.
  write_file(file, std::string(4096, 'x'));

  FakeDialog dialog = dialog_to(file);
  auto saved = export_execution(*runner_, run.id, dialog.function());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, file.string());
  EXPECT_EQ(read_file(file), "token=[REDACTED]\nred\ttab\r\n[stderr] oops\n");

  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].suggested_name, "torvane-" + run.id + ".log");
  // export_dialog_options sets no title, so the toolkit's own title is used.
  EXPECT_EQ(dialog.asked[0].title, "");
  ASSERT_EQ(dialog.asked[0].filters.size(), 1u);
  EXPECT_EQ(dialog.asked[0].filters[0].name, "Log");
  EXPECT_EQ(dialog.asked[0].filters[0].extensions, (std::vector<std::string>{"log", "txt"}));
  // The stored run compares equal after the export, so exporting only reads it.
  EXPECT_EQ(stored(run.id), run);  // the export changes nothing
}

TEST_F(RunCommands, ExportCreatesTheFileWithTheMaskAppliedAndKeepsTheBitsOfOneItReplaces) {
  models::Run run = make_run("success"_status);
  run.output = "log\n";
  ASSERT_TRUE(storage_->save_run(run));
  const auto file = root_ / "new.log";
  // With mask 022, the temporary file's 0666 becomes 0644; the old mask is restored right after
  // the call so no other test inherits it.
  const mode_t old_mask = ::umask(022);
  FakeDialog dialog = dialog_to(file);
  auto saved = export_execution(*runner_, run.id, dialog.function());
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(file), "log\n");

  // The new log replaces the old file whole, with the old file's bits.
  const auto kept = root_ / "exports" / "private.log";
  write_file(kept, "an older and longer log\n");
  // 0600 differs from the 0644 a new file gets, so finding 0600 afterwards proves fchmod copied
  // the old bits onto the replacement.
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  FakeDialog over = dialog_to(kept);
  ASSERT_TRUE(export_execution(*runner_, run.id, over.function()));
  EXPECT_EQ(read_file(kept), "log\n");
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A count of one means the hidden temporary file was renamed over the target and not left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept.parent_path()), {}), 1)
      << "nothing is left beside it";
}

// A run without output has no log: saying so beats a 0-byte file over the
// old one reported as saved.
TEST_F(RunCommands, ExportOfARunWithoutOutputSaysSoAndTouchesNothing) {
  // The second output holds control sequences only; plain_log leaves nothing of it, so
  // write_log_file refuses it exactly like an empty one.
  for (const std::string output : {"", "\x1b[0m\x1b]0;title\x07"}) {
    SCOPED_TRACE(output.empty() ? "empty" : "control sequences only");
    models::Run run = make_run("interrupted"_status);
    run.output = output;
    ASSERT_TRUE(storage_->save_run(run));
    const auto old_file = root_ / "old.log";
    write_file(old_file, "the log of an earlier run\n");
    const auto new_file = root_ / "new.log";
    // Both an existing file and a path that does not exist yet are tried; the error names the
    // chosen path, the old file keeps its text and no new file appears.
    for (const auto& target : {old_file, new_file}) {
      FakeDialog dialog = dialog_to(target);
      auto saved = export_execution(*runner_, run.id, dialog.function());
      ASSERT_FALSE(saved) << target;
      EXPECT_EQ(saved.error(), export_no_output(target.string()));
    }
    EXPECT_EQ(read_file(old_file), "the log of an earlier run\n");
    EXPECT_FALSE(std::filesystem::exists(new_file));
  }
}

// A small tmpfs of its own at `where`, unmounted when dropped: filled up, it
// fails writes as a full disk does. Mounting needs root, as the CI has.
class SmallDisk {
 public:
  // A failed mount is recorded in error_ and not thrown, so the test can skip with the system's
  // reason.
  SmallDisk(const std::filesystem::path& where, const char* size) : where_(where) {
    std::filesystem::create_directories(where);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = support::last_os_error();
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    // MNT_DETACH lets the unmount succeed even while descriptors on the tmpfs are still open.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Writes `file` until the disk refuses more.
  static void fill(const std::filesystem::path& file) {
    // Flushing after each 4096-byte block makes the first ENOSPC stop the loop, instead of
    // appearing only at fclose.
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
    }
    std::fclose(out);
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(RunCommands, AnExportThatRunsOutOfSpaceLeavesTheOldFileWhole) {
  // 256 KiB in total; the 20 KiB old log is written before the filler, so it stays on disk while
  // the 100 KiB new log cannot fit.
  SmallDisk disk(root_ / "disk", "256k");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error()
                 << "), so the full disk is not tried; the CI runs this as root";
  }
  const auto file = root_ / "disk" / "kept.log";
  const std::string old_log(20 * 1024, 'k');
  write_file(file, old_log);
  SmallDisk::fill(root_ / "disk" / "filler");

  models::Run run = make_run("success"_status);
  run.output = std::string(100 * 1024, 'n') + "\n";
  ASSERT_TRUE(storage_->save_run(run));
  FakeDialog dialog = dialog_to(file);
  auto saved = export_execution(*runner_, run.id, dialog.function());
  ASSERT_FALSE(saved);
  // The ENOSPC comes from writing or syncing the temporary file; FileBeside's destructor then
  // unlinks it, so the listing below holds only filler and kept.log.
  EXPECT_EQ(saved.error(), support::os_error(ENOSPC));
  EXPECT_EQ(read_file(file), old_log);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "disk")) {
    left.push_back(entry.path().filename().string());
  }
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "kept.log"})) << "nothing half-written is left";

  // With room again, the same export replaces the old log.
  std::filesystem::remove(root_ / "disk" / "filler");
  // The same dialog answers the same path again; with the filler gone, the temporary file fits and
  // is renamed over kept.log.
  auto again = export_execution(*runner_, run.id, dialog.function());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(file), run.output);
}

// A run that ends while the disk holding the store is full keeps its true
// ending: pushed, listed, loaded and exported as it is, not stoppable, and
// written with its whole output once the disk has room and a save succeeds.
TEST_F(RunCommands, ARunThatEndsOnAFullDiskKeepsItsEndingUntilThereIsRoom) {
  // An 8 MiB tmpfs holds the database; the Runner is dropped before storage_ is swapped, then
  // rebuilt on the new store with the same update callback.
  SmallDisk disk(root_ / "data", "8m");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error()
                 << "), so the full disk is not tried; the CI runs this as root";
  }
  auto opened = storage::Storage::open(root_ / "data" / "torvane.sqlite", execution::failure);
  ASSERT_TRUE(opened) << opened.error();
  runner_.reset();
  storage_ = *opened;
  runner_ = runner::Runner::create(storage_, [updates = updates_](const models::Run& run) { updates->add(run); });

  const auto go = root_ / "go";
  // The script waits for `go`, so the disk is filled after the run starts and before its big
  // output: 400000 random bytes become 533336 base64 characters plus line breaks, past the 500000
  // checked below.
  const std::string id = launch("echo begin; until [ -e '" + go.string() +
                                "' ]; do sleep 0.01; done; head -c 400000 /dev/urandom | base64; echo done-marker");
  wait_for_output(id);
  SmallDisk::fill(root_ / "data" / "filler");
  write_file(go, "");
  const auto ended = updates_->wait_final(id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "success"_status) << (ended->details.failure ? ended->details.failure->evidence : "");
  EXPECT_TRUE(ended->output.ends_with("done-marker\n"));
  EXPECT_GT(ended->output.size(), 500000u);
  EXPECT_EQ(shown(id), *ended);
  auto loaded = runner_->load(id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->run, *ended);
  // The run has ended, so stop answers the error for a process that is gone.
  EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
  const auto exported_to = root_ / "exported.log";
  FakeDialog dialog = dialog_to(exported_to);
  auto exported = export_execution(*runner_, id, dialog.function());
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_NE(read_file(exported_to).find("done-marker"), std::string::npos);
  // The store still lacks the final save that failed on the full disk, yet the push, the loaded
  // run and the export all showed the whole ending.
  EXPECT_NE(stored(id)->status, "success"_status);

  std::filesystem::remove(root_ / "data" / "filler");
  // Once the filler is gone, recording any run brings the store up to date, and the ended run is
  // then stored as it was pushed.
  ASSERT_TRUE(runner_->record(make_run("queued"_status)));
  EXPECT_EQ(stored(id), *ended);
  // Both are dropped here so the database on the tmpfs is closed before SmallDisk's destructor
  // unmounts it.
  runner_.reset();
  storage_.reset();
}

TEST_F(RunCommands, ExportOfALiveRunWritesItsRedactedOutputSoFar) {
  const auto go = root_ / "go";
  // The third argument names the secret that the checks below expect never to reach the exported
  // file.
  const std::string id = launch(
      "printf 'token=hunter2-secret\\n\\033[1;32mready\\033[0m\\n'; "
      "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; echo second; exec sleep 30",
      {}, {"hunter2-secret"});
  ASSERT_FALSE(id.empty());
  wait_for_output(id);

  const auto file = root_ / "live.log";
  FakeDialog dialog = dialog_to(file);
  auto saved = export_execution(*runner_, id, dialog.function());
  ASSERT_TRUE(saved) << saved.error();
  const std::string first = read_file(file);
  EXPECT_EQ(first.find("hunter2-secret"), std::string::npos);
  EXPECT_TRUE(first.starts_with("token=[REDACTED]\n")) << first;
  EXPECT_EQ(first.find('\x1b'), std::string::npos);
  EXPECT_NE(first.find("ready\n"), std::string::npos) << first;

  write_file(go, "");
  ASSERT_TRUE(updates_->wait_for(
      id, [](const models::Run& run) { return run.output.find("second") != std::string::npos; }));
  // The second export overwrites the same file; since the output only grows, the later text starts
  // with the first.
  ASSERT_TRUE(export_execution(*runner_, id, dialog.function()));
  const std::string later = read_file(file);
  EXPECT_GT(later.size(), first.size());
  EXPECT_TRUE(later.starts_with(first));

  EXPECT_TRUE(runner_->stop(id));
  auto ended = updates_->wait_final(id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "cancelled"_status);
  // After the cancelled run has ended, stop answers runner::kNoLongerRunning.
  EXPECT_EQ(runner_->stop(id).error(), runner::kNoLongerRunning);
}

TEST_F(RunCommands, ExportAnswersCancelUnavailableAndErrorsWithoutWriting) {
  models::Run run = make_run("success"_status);
  run.output = "log\n";
  ASSERT_TRUE(storage_->save_run(run));
  const auto file = root_ / "kept.log";
  write_file(file, "before");

  // An empty optional is a cancel: export answers an empty optional and the file keeps "before".
  FakeDialog cancel{std::optional<std::string>(), {}};
  auto cancelled = export_execution(*runner_, run.id, cancel.function());
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(read_file(file), "before");

  FakeDialog refused{fail("Not a local file: https://example.com/x"), {}};
  EXPECT_EQ(export_execution(*runner_, run.id, refused.function()).error(),
            "Not a local file: https://example.com/x");

  FakeDialog unused = dialog_to(file);
  // The id is neither live nor stored, so kLogUnavailable comes back before the dialog is ever
  // asked.
  EXPECT_EQ(export_execution(*runner_, "never-a-run", unused.function()).error(), kLogUnavailable);
  EXPECT_TRUE(unused.asked.empty());

  // The folder is missing, so opening the temporary file fails and its errno comes back in
  // os_error's wording.
  FakeDialog nowhere = dialog_to(root_ / "missing" / "x.log");
  EXPECT_EQ(export_execution(*runner_, run.id, nowhere.function()).error(),
            "No such file or directory (os error 2)");
}

TEST_F(RunCommands, ExportRefusesATargetThatIsNotARegularFileWithoutBlocking) {
  models::Run run = make_run("success"_status);
  run.output = "log\n";
  ASSERT_TRUE(storage_->save_run(run));
  const auto fifo = root_ / "fifo.log";
  // Nothing reads the FIFO; write_log_file only calls stat on it and never opens it, so the export
  // fails at once instead of blocking.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = root_ / "folder.log";
  std::filesystem::create_directory(folder);
  const auto link_to_fifo = root_ / "link.log";
  std::filesystem::create_symlink(fifo, link_to_fifo);
  // For the link to the FIFO, stat follows the link, yet the error names the link's own path, as
  // write_log_file passes the chosen path to refuse_not_regular.
  for (const std::filesystem::path& target : {fifo, folder, link_to_fifo,
                                              std::filesystem::path("/dev/null")}) {
    FakeDialog dialog = dialog_to(target);
    auto saved = export_execution(*runner_, run.id, dialog.function());
    ASSERT_FALSE(saved) << target;
    EXPECT_EQ(saved.error(), export_not_regular_file(target.string()));
  }

  // A link to a regular file is written through, as before.
  const auto file = root_ / "real.log";
  write_file(file, "old content");
  const auto link_to_file = root_ / "to-real.log";
  // A link to a regular file is resolved by link_target, so the file behind it is replaced and the
  // link itself remains.
  std::filesystem::create_symlink(file, link_to_file);
  FakeDialog dialog = dialog_to(link_to_file);
  ASSERT_TRUE(export_execution(*runner_, run.id, dialog.function()));
  EXPECT_EQ(read_file(file), "log\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link_to_file)) << "the link stays a link";
}

TEST_F(RunCommands, ExportOfALiveRunAnswersTheStoreErrorWhenItsRowIsUnreadable) {
  models::Run run = make_run("running"_status);
  ASSERT_TRUE(storage_->save_run(run));
  {
    // The run is made live by hand, inserted into the active table under its lock, without
    // starting a process.
    auto [sender, receiver] = runner::make_stop_channel();
    auto active = active_table().lock();
    ASSERT_TRUE(active);
    (*active)->emplace(run.id, runner::Active(run, "action", std::move(sender)));
  }
  // JSON that is no run: the store's status index refuses text that is not
  // JSON at all.
  execute("UPDATE runs SET data = '{\"id\":1}' WHERE id = '" + run.id + "'");
  const auto expected = storage_->run(run.id);
  ASSERT_FALSE(expected);
  FakeDialog dialog = dialog_to(root_ / "x.log");
  EXPECT_EQ(export_execution(*runner_, run.id, dialog.function()).error(), expected.error());
  EXPECT_TRUE(dialog.asked.empty());
}

}  // namespace
}  // namespace torvane::app

namespace torvane::app {
namespace {

// A whole run through the commands, as the page drives it.
class RunRoad : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // The launch PATH is probed once from the login shell; plain sh keeps
    // that quick and free of the user's start-up files.
    if (const char* shell = std::getenv("SHELL")) saved_shell_ = shell;
    ::setenv("SHELL", "/bin/sh", 1);
    runner_->set_integration_source([](std::string_view) { return std::nullopt; });
  }
  void TearDown() override {
    CommandsFixture::TearDown();
    if (saved_shell_) ::setenv("SHELL", saved_shell_->c_str(), 1); else ::unsetenv("SHELL");
  }
  std::optional<std::string> saved_shell_;
};

TEST_F(RunRoad, PreparedConfirmedFollowedExportedAndStopped) {
  const auto folder = make_folder("served");
  models::Project sent = project("p1", folder);
  sent.commands = {action("serve", "Serve", "echo serving; exec sleep 30")};
  ASSERT_TRUE(save_project(*runner_, sent));

  // Preparing stops at awaiting_confirmation; confirming then moves the run to running.
  auto prepared = runner_->prepare("p1", "serve", std::nullopt);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(prepared->status, "awaiting_confirmation"_status)
      << (prepared->details.failure ? prepared->details.failure->evidence : "");

  auto confirmed = runner_->confirm(prepared->id, "run", true);
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_EQ(confirmed->status, "running"_status)
      << (confirmed->details.failure ? confirmed->details.failure->evidence : "");
  ASSERT_TRUE(updates_->wait_for(prepared->id, [](const models::Run& run) {
    return run.output.find("serving") != std::string::npos;
  }));

  // The project cannot be removed while one of its runs is live.
  EXPECT_EQ(remove_project(*runner_, "p1").error(), kProjectHasLiveRuns);
  const auto file = root_ / "served.log";
  FakeDialog dialog{std::optional<std::string>(file.string()), {}};
  ASSERT_TRUE(export_execution(*runner_, prepared->id, dialog.function()));
  // Exported from the live copy while the process still runs.
  EXPECT_EQ(read_file(file), "serving\n");

  auto listed = runner_->snapshot();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_FALSE(listed->runs.empty());
  EXPECT_EQ(listed->runs.front().id, prepared->id);
  EXPECT_EQ(listed->runs.front().status, "running"_status);

  ASSERT_TRUE(runner_->stop(prepared->id));
  auto ended = updates_->wait_final(prepared->id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "cancelled"_status);
  // The last push comes with the end of the live entry, in one hold of its lock.
  EXPECT_TRUE(remove_project(*runner_, "p1"));

  // The history keeps the run; its stored log exports the same way.
  ASSERT_TRUE(export_execution(*runner_, prepared->id, dialog.function()));
  EXPECT_EQ(read_file(file), "serving\n");
  // Consecutive duplicates are collapsed, so each status appears once in the order it was pushed.
  const std::vector<models::Status> seen = [&] {
    std::vector<models::Status> statuses;
    for (const auto& run : updates_->of(prepared->id)) {
      if (statuses.empty() || statuses.back() != run.status) statuses.push_back(run.status);
    }
    return statuses;
  }();
  EXPECT_EQ(seen, (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status,
                                            "starting"_status, "running"_status, "cancelled"_status}));
}

}  // namespace
}  // namespace torvane::app
