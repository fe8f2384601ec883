/*
 * Exercises the backup and artifact helpers against real files in a temporary directory. It covers
 * artifact_size on trees, links and a FIFO, and copy_verified on trees, modes, existing
 * destinations, links, special files and a source that changes between copy and read-back. backup
 * runs through a fixture that fixes the run's id and start time, so the copy folder's name is
 * known in advance. verify_artifacts and is_reserved_artifact_path are checked as well. Every case
 * compares exact error texts, so changing a message in the code under test means changing it here
 * too.
 */
#include "execution/backup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "execution/artifacts.hpp"
#include "support/os_error.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::execution {
namespace {

namespace fs = std::filesystem;
using support::testing::TemporaryDirectory;
using support::testing::read_file;

// Gives the error text, or "" on success, so one EXPECT_EQ can compare a string whether the call
// passed or failed; a success never equals a non-empty expected error.
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error();
}

// The refusal copy_verified and backup give for a symbolic link, whether it is named directly or
// met inside a folder; three cases share it.
constexpr const char* kSymlinkRefusal =
    "Generic artifact backups do not follow symlinks. Use the verified release script for app "
    "bundles.";

// "tree" holds a (5 bytes) and deep/b (3 bytes), so its size is 5 + 3 = 8, and an empty folder
// measures 0. A link deep inside a folder ("linked/deep/d") fails the whole folder, just as a link
// named directly does.
TEST(ArtifactSize, SumsFilesAndRefusesLinks) {
  TemporaryDirectory tree;
  tree.dir("empty");
  tree.file("tree/a", "12345");
  tree.file("tree/deep/b", "123");
  tree.file("linked/deep/c", "1");
  tree.link("linked/deep/d", tree / "tree/a");
  tree.link("file-link", tree / "tree/a");

  EXPECT_EQ(artifact_size(tree / "empty"), 0u);
  EXPECT_EQ(artifact_size(tree / "tree/a"), 5u);
  EXPECT_EQ(artifact_size(tree / "tree"), 8u);
  EXPECT_EQ(error_of(artifact_size(tree / "linked")),
            "Artifact symlinks require release-script verification");
  EXPECT_EQ(error_of(artifact_size(tree / "file-link")),
            "Artifact symlinks require release-script verification");
  // A missing path fails with the OS text for ENOENT, in the form support::os_error gives.
  EXPECT_EQ(error_of(artifact_size(tree / "missing")), support::os_error(ENOENT));
}

// ENOTDIR is the failure of treating the FIFO as a folder; the case returning at all shows that
// nothing waited on the FIFO for a writer.
TEST(ArtifactSize, FifoFailsAsAFolderWithoutBlocking) {
  TemporaryDirectory tree;
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error_of(artifact_size(tree / "pipe")), support::os_error(ENOTDIR));
}

TEST(CopyVerified, CopiesTreesWithModesAndNeverOverwrites) {
  TemporaryDirectory tree;
  tree.file("src/app.js", "console.log(1)\n", 0640);
  tree.file("src/nested/run.sh", "#!/bin/sh\n", 0750);
  // One 'y' among 100000 'x's, so comparing the read-back copy with `big` checks content at that
  // offset and not only the length.
  std::string big(100000, 'x');
  big[77777] = 'y';
  tree.file("src/big.bin", big, 0600);
  tree.dir("src/empty");

  ASSERT_TRUE(copy_verified(tree / "src", tree / "out/copy")) << "tree copy";
  EXPECT_EQ(read_file(tree / "out/copy/app.js"), "console.log(1)\n");
  EXPECT_EQ(read_file(tree / "out/copy/big.bin"), big);
  EXPECT_TRUE(fs::is_directory(tree / "out/copy/empty"));
  struct Mode {
    const char* path;
    mode_t bits;
  };
  // Masking with 07777 drops the file-type bits and keeps the permission and special bits, which
  // must equal the modes given to tree.file for each source.
  for (auto [path, bits] : {Mode{"out/copy/app.js", 0640}, Mode{"out/copy/nested/run.sh", 0750},
                            Mode{"out/copy/big.bin", 0600}}) {
    struct stat info{};
    ASSERT_EQ(::stat((tree / path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, bits) << path;
  }

  // A second copy meets the existing files: exclusive create fails, nothing overwritten.
  tree.file("src/app.js", "changed", 0640);
  // The copy meets an existing destination file, so exclusive creation fails with EEXIST and the
  // earlier contents stay.
  EXPECT_EQ(error_of(copy_verified(tree / "src/app.js", tree / "out/copy/app.js")),
            support::os_error(EEXIST));
  EXPECT_EQ(read_file(tree / "out/copy/app.js"), "console.log(1)\n");
}

// Covers a top-level link, a folder holding one link beside a regular file, a FIFO, a missing
// source and a destination with no parent part.
TEST(CopyVerified, RefusesLinksAndSpecialFiles) {
  TemporaryDirectory tree;
  tree.file("real", "x");
  tree.link("link", tree / "real");
  tree.file("dir/ok", "1");
  tree.link("dir/zz-link", tree / "real");
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(error_of(copy_verified(tree / "link", tree / "out/link")), kSymlinkRefusal);
  // symlink_status is used so that a link left at the destination would still count as existing; a
  // refused link creates nothing there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "out/link")));
  EXPECT_EQ(error_of(copy_verified(tree / "dir", tree / "out/dir")), kSymlinkRefusal);
  EXPECT_EQ(error_of(copy_verified(tree / "pipe", tree / "out/pipe")),
            "Artifact is not a regular file or directory");
  EXPECT_EQ(error_of(copy_verified(tree / "missing", tree / "out/missing")),
            support::os_error(ENOENT));
  // A bare relative name has no parent to create, and it is refused before any copying starts.
  EXPECT_EQ(error_of(copy_verified(tree / "real", "relative-without-parent")),
            "Invalid backup destination");
}

TEST(CopyVerified, CopyThatFailsVerificationIsRemoved) {
  // /proc/self/io counts the bytes this process has read, so reading it back
  // for verification never gives what the copy read.
  const fs::path changing = "/proc/self/io";
  struct stat info{};
  // lstat plus S_ISREG limits the case to kernels where the accounting file exists as a regular
  // file; elsewhere the case is skipped rather than failed.
  if (::lstat(changing.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    GTEST_SKIP() << "this kernel has no per-process I/O accounting file";
  }
  TemporaryDirectory tree;
  EXPECT_EQ(error_of(copy_verified(changing, tree / "out/io")), "Backup verification failed");
  // The mismatched copy is removed, so nothing is left under the destination that could pass for a
  // good backup.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "out/io")));
}

// Uses the project folder as the working directory, with a fixed run id and start time, so
// copy_root can name the folder that backup writes into.
class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    cwd_ = tree_.dir("project");
    run_.id = "run-1";
    run_.started_at = 1700000000123;
  }

  // A preset whose policy holds only the given expected artifacts, backed up for the fixture's
  // run.
  Result<std::vector<models::Artifact>> backup_of(std::vector<std::string> artifacts) {
    models::Preset preset;
    preset.policy.expected_artifacts = std::move(artifacts);
    return backup(cwd_, preset, run_);
  }

  // The folder is named <started_at>-<id>, so "1700000000123" and "run-1" give
  // "1700000000123-run-1".
  fs::path copy_root() const { return cwd_ / ".torvane-backups/1700000000123-run-1"; }

  TemporaryDirectory tree_;
  fs::path cwd_;
  models::Run run_;
};

// dist is copied with a size of 3 + 6 = 9 and report.txt with a size of 2. The missing "coverage"
// is skipped. The dangling link is also skipped as missing rather than refused. The copy path
// keeps the entry as written, so "./report.txt" is joined onto the copy root unchanged. Two
// artifacts result.
TEST_F(BackupTest, CopiesExistingArtifactsAndSkipsMissingOnes) {
  tree_.file("project/dist/app.js", "abc");
  tree_.file("project/dist/css/site.css", "body{}");
  tree_.file("project/report.txt", "ok");
  tree_.link("project/dangling", cwd_ / "nowhere");

  auto copies = backup_of({"dist", "coverage", "./report.txt", "dangling"});
  ASSERT_TRUE(copies) << copies.error();
  ASSERT_EQ(copies->size(), 2u);
  EXPECT_EQ((*copies)[0], (models::Artifact{(copy_root() / "dist").string(), 9}));
  EXPECT_EQ((*copies)[1], (models::Artifact{(copy_root() / "./report.txt").string(), 2}));
  EXPECT_EQ(read_file(copy_root() / "dist/css/site.css"), "body{}");
}

// "." and "./" name the working directory itself, and anything at or under .torvane-backups is
// reserved. "../x" and absolute paths fail the relative-path rule. "out/file" passes through a
// link to a folder outside, so resolving it leaves the working directory.
TEST_F(BackupTest, RefusesUnsafeEntries) {
  tree_.file("project/.torvane-backups/old/x", "1");
  tree_.dir("outside");
  tree_.link("project/out", tree_ / "outside");
  struct Case {
    const char* entry;
    const char* error;
  };
  const Case cases[] = {
      {".", "Unsafe artifact path"},
      {"./", "Unsafe artifact path"},
      {".torvane-backups", "Unsafe artifact path"},
      {".torvane-backups/old", "Unsafe artifact path"},
      {"./.torvane-backups/old/x", "Unsafe artifact path"},
      {"../x", "Use a relative path without parent traversal"},
      {"/etc/hosts", "Use a relative path without parent traversal"},
      {"out/file", "Path escapes the working directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(backup_of({c.entry})), c.error) << c.entry;
}

TEST_F(BackupTest, LinkedArtifactIsRefused) {
  tree_.file("project/real.txt", "1");
  tree_.link("project/linked.txt", cwd_ / "real.txt");
  EXPECT_EQ(error_of(backup_of({"linked.txt"})), kSymlinkRefusal);
}

// The same id and start time name the same folder, so the second backup hits EEXIST on the first
// file it copies, and the first copy keeps "first".
TEST_F(BackupTest, SecondBackupIntoTheSameFolderFailsAndKeepsTheFirst) {
  tree_.file("project/dist/app.js", "first");
  ASSERT_TRUE(backup_of({"dist"}));
  tree_.file("project/dist/app.js", "second");
  EXPECT_EQ(error_of(backup_of({"dist"})), support::os_error(EEXIST));
  EXPECT_EQ(read_file(copy_root() / "dist/app.js"), "first");
}

// A run id holding "../" gets the same traversal error as an artifact entry, so the id is checked
// as a path part before anything is copied.
TEST_F(BackupTest, RunIdCannotLeadTheCopyOutOfItsFolder) {
  tree_.file("project/dist/app.js", "x");
  run_.id = "../../escape";
  EXPECT_EQ(error_of(backup_of({"dist"})), "Use a relative path without parent traversal");
}

// Under umask 027, created folders get 0777 & ~027 = 0750, while a copied file keeps its source's
// 0644. The umask is restored before any ASSERT so that a failure does not leave it changed.
TEST_F(BackupTest, CreatedFoldersFollowTheUmask) {
  tree_.file("project/dist/app.js", "x", 0644);
  mode_t previous = ::umask(027);
  auto copies = backup_of({"dist"});
  ::umask(previous);
  ASSERT_TRUE(copies) << copies.error();
  struct stat info{};
  ASSERT_EQ(::stat(copy_root().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat((copy_root() / "dist/app.js").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "a copied file takes its source's bits";
}

// "dist" holds only app.js of 5 bytes, so both entries measure 5, and an empty list is an empty
// success. A missing entry or a linked one fails with the entry as written, while a traversal
// entry gets the path rule's own text.
TEST(VerifyArtifacts, MeasuresEveryExpectedEntry) {
  TemporaryDirectory tree;
  auto cwd = tree.dir("project");
  tree.file("project/dist/app.js", "12345");
  tree.file("project/real", "1");
  tree.link("project/linked", cwd / "real");

  auto found = verify_artifacts(cwd, {"dist", "./dist/app.js"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<models::Artifact>{{(cwd / "dist").string(), 5},
                                                   {(cwd / "./dist/app.js").string(), 5}}));
  EXPECT_EQ(verify_artifacts(cwd, {}), std::vector<models::Artifact>{});
  EXPECT_EQ(error_of(verify_artifacts(cwd, {"dist", "coverage/lcov.info"})),
            "Expected artifact missing or unverifiable: coverage/lcov.info");
  EXPECT_EQ(error_of(verify_artifacts(cwd, {"linked"})),
            "Expected artifact missing or unverifiable: linked");
  EXPECT_EQ(error_of(verify_artifacts(cwd, {"../x"})), "Use a relative path without parent traversal");
}

// A pure path comparison on "/p" with no files. The directory in any spelling and anything under
// .torvane-backups, even through "./", is reserved. ".torvane-backups-old" is not reserved, so the
// match is by whole path part and not by prefix.
TEST(IsReservedArtifactPath, WorkingDirectoryAndBackupsFolder) {
  const fs::path cwd = "/p";
  EXPECT_TRUE(is_reserved_artifact_path(cwd, "/p/."));
  EXPECT_TRUE(is_reserved_artifact_path(cwd, "/p/"));
  EXPECT_TRUE(is_reserved_artifact_path(cwd, "/p/.torvane-backups"));
  EXPECT_TRUE(is_reserved_artifact_path(cwd, "/p/./.torvane-backups/x/"));
  EXPECT_FALSE(is_reserved_artifact_path(cwd, "/p/.torvane-backups-old"));
  EXPECT_FALSE(is_reserved_artifact_path(cwd, "/p/dist"));
}

}  // namespace
}  // namespace torvane::execution
