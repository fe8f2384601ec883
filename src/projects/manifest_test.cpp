/*
 * Tests read_manifest on the size limit, file kinds and encodings, and entry_exists on each kind
 * of entry and on links.
 */
#include "projects/manifest.hpp"

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;

TEST(Manifest, ReadsRegularUtf8FilesUpToSixteenMebibytes) {
  TemporaryDirectory folder;
  folder.file("package.json", "{\"name\":\"caf\xc3\xa9\"}");
  EXPECT_EQ(read_manifest(folder.path(), "package.json"), "{\"name\":\"caf\xc3\xa9\"}");

  // The file is exactly kManifestMaxBytes: two braces plus the limit minus two blanks. One more
  // blank pushes it over.
  const std::string at_limit = "{}" + std::string(kManifestMaxBytes - 2, ' ');
  folder.file("limit.json", at_limit);
  EXPECT_EQ(read_manifest(folder.path(), "limit.json")->size(), kManifestMaxBytes);
  folder.file("over.json", at_limit + " ");
  EXPECT_EQ(read_manifest(folder.path(), "over.json"), std::nullopt);
}

TEST(Manifest, RefusesWhatCouldBlockOrIsNotText) {
  TemporaryDirectory folder;
  folder.fifo("package.json");  // opening it for reading must not wait for a writer
  EXPECT_EQ(read_manifest(folder.path(), "package.json"), std::nullopt);
  // A link to a device leads to no regular file, so it is refused like the FIFO.
  folder.link("Makefile", "/dev/zero");
  EXPECT_EQ(read_manifest(folder.path(), "Makefile"), std::nullopt);
  folder.file("latin1", "caf\xe9");
  EXPECT_EQ(read_manifest(folder.path(), "latin1"), std::nullopt);
  EXPECT_EQ(read_manifest(folder.path(), "missing"), std::nullopt);
  // A directory exists, but it is not a regular file.
  folder.dir("dir");
  EXPECT_EQ(read_manifest(folder.path(), "dir"), std::nullopt);
}

TEST(Manifest, EntryExistsFollowsLinks) {
  TemporaryDirectory folder;
  folder.file("file");
  folder.dir("dir");
  folder.fifo("fifo");
  folder.link("good-link", folder.path("file"));
  folder.link("dangling", folder.path("missing"));
  // The FIFO counts as existing: stat does not open it, so it cannot block.
  for (const char* name : {"file", "dir", "fifo", "good-link"}) EXPECT_TRUE(entry_exists(folder.path(), name)) << name;
  for (const char* name : {"dangling", "missing"}) EXPECT_FALSE(entry_exists(folder.path(), name)) << name;
}

}  // namespace
}  // namespace torvane::projects
