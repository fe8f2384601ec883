/*
 * Tests the directory listing in a fresh temporary folder for each test. It checks each entry's
 * kind, including a dangling link and a FIFO, and that the order matches a raw readdir of the same
 * folder. It also checks that failures carry the OS error text, that a link given as the path is
 * followed, and where join_path puts the separator.
 */
#include "support/dir_listing.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::support {
namespace {

class DirListingTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return join_path(root, name); }

  testing::TemporaryDirectory folder;
  // Must stay declared after `folder`: members are built in declaration order, so `root` would
  // otherwise read the path of an object not yet built.
  std::string root = folder.path();
};

TEST_F(DirListingTest, GivesEveryEntryWithItsOwnKind) {
  std::ofstream(path("file")) << "x";
  std::filesystem::create_directory(path("folder"));
  std::filesystem::create_symlink(path("folder"), path("link-to-folder"));
  // A dangling link must still be kSymlink, because the kind comes from the link itself and never
  // from its target.
  std::filesystem::create_symlink(path("missing"), path("dangling"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

  const Result<std::vector<DirEntry>> entries = list_directory(root);
  ASSERT_TRUE(entries) << entries.error();
  std::map<std::string, EntryKind> kinds;
  for (const DirEntry& entry : *entries) kinds[entry.name] = entry.kind;
  const std::map<std::string, EntryKind> expected{
      {"file", EntryKind::kRegular},         {"folder", EntryKind::kDirectory},
      {"link-to-folder", EntryKind::kSymlink}, {"dangling", EntryKind::kSymlink},
      {"fifo", EntryKind::kOther},
  };
  EXPECT_EQ(kinds, expected);
}

TEST_F(DirListingTest, KeepsTheFileSystemOrder) {
  for (int i = 0; i < 20; ++i) std::ofstream(path("f" + std::to_string(i)));
  // readdir order is the reference; the listing must not sort.
  std::vector<std::string> reference;
  // The reference order comes from a separate opendir and readdir, skipping the same two names
  // that the listing skips.
  DIR* dir = opendir(root.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") reference.push_back(name);
  }
  closedir(dir);
  std::vector<std::string> names;
  auto listing = DirListing::open(root);
  ASSERT_TRUE(listing);
  while (auto entry = listing->next()) names.push_back(entry->name);
  EXPECT_EQ(names, reference);
  EXPECT_EQ(listing->read_error(), 0);
  // list_names must give the same order and succeed, since no read error occurred.
  const Result<std::vector<std::string>> listed = list_names(root);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, reference);
}

TEST_F(DirListingTest, RefusesWhatIsNotAFolderWithTheSystemText) {
  std::ofstream(path("file"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // Pins the message format from os_error: the system error text followed by the errno number.
  EXPECT_EQ(list_directory(path("missing")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(list_directory(path("file")).error(), "Not a directory (os error 20)");
  // The FIFO is refused with ENOTDIR by the O_DIRECTORY open, and the test finishing at all shows
  // that the open did not wait for a writer.
  EXPECT_EQ(list_directory(path("fifo")).error(), "Not a directory (os error 20)");
  EXPECT_EQ(list_names(path("file")).error(), "Not a directory (os error 20)");
  EXPECT_FALSE(can_list(path("missing")));
  EXPECT_FALSE(can_list(path("fifo")));
  EXPECT_TRUE(can_list(root));
}

TEST_F(DirListingTest, LinkToAFolderIsListedThroughTheLink) {
  std::filesystem::create_directory(path("folder"));
  std::ofstream(path("folder/inside"));
  std::filesystem::create_symlink(path("folder"), path("link"));
  // Entries inside a folder are never followed, but the path given to open is itself resolved
  // through the link.
  const Result<std::vector<DirEntry>> entries = list_directory(path("link"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "inside");
}

TEST(JoinPath, AddsOneSeparator) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  // With an empty folder no separator is added, giving a relative name.
  EXPECT_EQ(join_path("", "b"), "b");
}

}  // namespace
}  // namespace torvane::support
