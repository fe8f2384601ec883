#include "projects/manifest.hpp"

#include <gtest/gtest.h>

#include "projects/test_folder.hpp"

namespace torvane::projects {
namespace {

TEST(Manifest, ReadsRegularUtf8FilesUpToSixteenMebibytes) {
  testing::TestFolder folder;
  folder.write("package.json", "{\"name\":\"caf\xc3\xa9\"}");
  EXPECT_EQ(read_manifest(folder.root(), "package.json"), "{\"name\":\"caf\xc3\xa9\"}");

  const std::string at_limit = "{}" + std::string(kManifestMaxBytes - 2, ' ');
  folder.write("limit.json", at_limit);
  EXPECT_EQ(read_manifest(folder.root(), "limit.json")->size(), kManifestMaxBytes);
  folder.write("over.json", at_limit + " ");
  EXPECT_EQ(read_manifest(folder.root(), "over.json"), std::nullopt);
}

TEST(Manifest, RefusesWhatCouldBlockOrIsNotText) {
  testing::TestFolder folder;
  folder.fifo("package.json");  // opening it for reading must not wait for a writer
  EXPECT_EQ(read_manifest(folder.root(), "package.json"), std::nullopt);
  folder.link("/dev/zero", "Makefile");
  EXPECT_EQ(read_manifest(folder.root(), "Makefile"), std::nullopt);
  folder.write("latin1", "caf\xe9");
  EXPECT_EQ(read_manifest(folder.root(), "latin1"), std::nullopt);
  EXPECT_EQ(read_manifest(folder.root(), "missing"), std::nullopt);
  folder.folder("dir");
  EXPECT_EQ(read_manifest(folder.root(), "dir"), std::nullopt);
}

TEST(Manifest, EntryExistsFollowsLinks) {
  testing::TestFolder folder;
  folder.write("file");
  folder.folder("dir");
  folder.fifo("fifo");
  folder.link(folder.path("file"), "good-link");
  folder.link(folder.path("missing"), "dangling");
  for (const char* name : {"file", "dir", "fifo", "good-link"}) EXPECT_TRUE(entry_exists(folder.root(), name)) << name;
  for (const char* name : {"dangling", "missing"}) EXPECT_FALSE(entry_exists(folder.root(), name)) << name;
}

}  // namespace
}  // namespace torvane::projects
