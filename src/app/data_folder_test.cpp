#include "app/data_folder.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temporary_directory_test_support.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, AFolderThatCannotBeMadeIsNamedInTheError) {
  support::testing::TemporaryDirectory scratch;
  const fs::path root = scratch.path();
  support::testing::write_file((root / "file").string(), "not a folder");
  fs::create_symlink(root / "nowhere" / "x", root / "dangling");
  struct Case {
    fs::path folder;
    fs::path named;  // the path the message must name
    std::string reason;
  };
  const Case cases[] = {
      {root / "file" / "data", root / "file" / "data", "Not a directory (os error 20)"},
      // The parent that cannot be made is named, not the folder asked for.
      {root / "dangling" / "data", root / "dangling", "File exists (os error 17)"},
      {root / "file", root / "file", "File exists (os error 17)"},
  };
  for (const Case& c : cases) {
    auto prepared = prepare_data_folder(c.folder);
    ASSERT_FALSE(prepared) << c.folder;
    EXPECT_EQ(prepared.error(), std::string(kCannotCreateFolder) + " " + c.named.string() + ": " +
                                    c.reason);
  }
}

TEST(DataFolder, AFolderWhoseBitsCannotBeSetIsNamedInTheError) {
  // Even root may not change the bits of a process folder.
  auto prepared = prepare_data_folder("/proc/self");
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), std::string(kCannotRestrictFolder) +
                                  " /proc/self: Operation not permitted (os error 1)");
}

}  // namespace
}  // namespace torvane::app
