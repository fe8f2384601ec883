/*
 * Tests both readers on files in a temporary folder: an exact-limit file and an empty one, links
 * followed, and refusals of an oversize file. It checks that a FIFO, a folder and a link to
 * /dev/zero are refused without blocking, and that a long file's start is read. It also checks the
 * errno and text given for a missing or unreadable file.
 */
#include "support/file_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::support {
namespace {

class FileReadTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder.path(name); }
  void write(const std::string& name, const std::string& content) const { folder.file(name, content); }

  testing::TemporaryDirectory folder;
};

TEST_F(FileReadTest, ReadsARegularFileUpToTheLimit) {
  // The content holds a NUL with a byte after it, showing that bytes are kept raw. Its length is
  // exactly the 1002-byte limit, which is allowed.
  write("exact", std::string(1000, 'a') + std::string("\0b", 2));
  EXPECT_EQ(read_regular_file(path("exact"), 1002), std::string(1000, 'a') + std::string("\0b", 2));
  write("empty", "");
  // With a limit of 0 the budget is 1, so the first read returns 0 and the empty file is not
  // refused.
  EXPECT_EQ(read_regular_file(path("empty"), 0), "");
  std::filesystem::create_symlink(path("exact"), path("link"));
  EXPECT_EQ(read_regular_file(path("link"), 1 << 20)->size(), 1002u);
}

TEST_F(FileReadTest, RefusesAFileOverTheLimit) {
  // One byte over the 1024 limit, refused from the size fstat reports.
  write("big", std::string(1025, 'x'));
  const auto result = read_regular_file(path("big"), 1024);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().failure, FileReadFailure::kTooLarge);
  EXPECT_EQ(result.error().message, "file is larger than 1024 bytes");
}

TEST_F(FileReadTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("folder"));
  // /dev/zero reached through a link opens but fails the regular-file check, so it is never read.
  std::filesystem::create_symlink("/dev/zero", path("device"));
  for (const char* name : {"fifo", "folder", "device"}) {
    const auto result = read_regular_file(path(name), 1 << 20);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().failure, FileReadFailure::kNotRegular) << name;
    EXPECT_EQ(result.error().message, "not a regular file");
  }
}

TEST_F(FileReadTest, TheStartOfAFileIsReadWhateverItsSize) {
  write("long", "#!/bin/bash\n" + std::string(1 << 20, 'x'));
  // Exactly 12 bytes are asked for, giving only the first line of a file over 1 MiB long.
  EXPECT_EQ(read_regular_file_start(path("long"), 12), "#!/bin/bash\n");
  write("short", "ab");
  EXPECT_EQ(read_regular_file_start(path("short"), 512), "ab");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", path("device"));
  for (const char* name : {"fifo", "device"}) {
    const auto result = read_regular_file_start(path(name), 512);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().failure, FileReadFailure::kNotRegular) << name;
  }
}

TEST_F(FileReadTest, AMissingFileGivesTheSystemError) {
  const auto result = read_regular_file(path("missing"), 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().failure, FileReadFailure::kOpen);
  EXPECT_EQ(result.error().os_errno, ENOENT);
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST_F(FileReadTest, AnUnreadableFileGivesTheSystemError) {
  // root passes permission checks, so mode 0 would not make the open fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permission bits";
  write("secret", "x");
  ASSERT_EQ(chmod(path("secret").c_str(), 0), 0);
  const auto result = read_regular_file(path("secret"), 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().os_errno, EACCES);
}

}  // namespace
}  // namespace torvane::support
