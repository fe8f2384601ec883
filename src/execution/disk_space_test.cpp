#include "execution/disk_space.hpp"

#include <gtest/gtest.h>

namespace torvane::execution {
namespace {

TEST(DiskSpace, WarnsBelowOneHundredMebibytes) {
  constexpr std::uint64_t kMiB = 1048576;
  EXPECT_EQ(assess_disk_space(99 * kMiB + kMiB - 1),
            (DiskSpaceFinding{"warning", "99 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(100 * kMiB),
            (DiskSpaceFinding{"pass", "100 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(0), (DiskSpaceFinding{"warning", "0 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(std::nullopt),
            (DiskSpaceFinding{"skipped", "Disk space could not be inspected on this platform."}));
}

TEST(DiskSpace, ReadsTheVolumeFigures) {
  EXPECT_TRUE(available_bytes("/"));
  EXPECT_FALSE(available_bytes("/no/such/folder/anywhere"));
}

}  // namespace
}  // namespace torvane::execution
