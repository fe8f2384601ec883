// Whose data folder the app takes, and how it keeps it to one instance,
// through the headless bridge.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

TEST(BridgeDataFolder, RemovingFilesFromTheFolderLetsNoSecondInstanceIn) {
  TemporaryDirectory root;
  const fs::path data = root.root() / "data";
  BridgeSession first(data);
  ASSERT_TRUE(first.call("snapshot").ok);
  // Whatever files the first instance keeps there besides its database.
  for (const auto& entry : fs::directory_iterator(data)) {
    if (!entry.path().filename().string().starts_with("torvane.sqlite")) fs::remove(entry.path());
  }
  BridgeSession second(data);
  auto status = second.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_EQ(second.standard_error(), "Torvane is already running.\n");
  EXPECT_TRUE(first.call("snapshot").ok);
}

TEST(BridgeDataFolder, AFolderOfAnotherUserIsRefusedAndLeftAsItWas) {
  TemporaryDirectory root;
  // A shared folder: world-writable and sticky, owned by someone else.
  const fs::path shared = root.root() / "shared";
  fs::create_directories(shared);
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  if (::chown(shared.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a folder to another user needs root";
  }
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path data = root.root() / "data";
  fs::create_directory_symlink(shared, data);

  for (const fs::path& folder : {data, shared}) {
    SCOPED_TRACE(folder);
    BridgeSession bridge(folder);
    auto status = bridge.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->code, 0);
    EXPECT_EQ(bridge.standard_error(),
              "Torvane will not use the data folder " + folder.string() +
                  ": it belongs to user id " + std::to_string(other) +
                  ", not to the user running Torvane (user id " + std::to_string(::geteuid()) +
                  ")\n");
  }
  struct stat info;
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 01777u) << "its bits are not touched";
  EXPECT_TRUE(fs::is_empty(shared)) << "nothing is written into it";
}

}  // namespace
}  // namespace torvane::e2e
