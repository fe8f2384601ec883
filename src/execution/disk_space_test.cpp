/*
 * Checks the threshold and message text of assess_disk_space with fixed byte counts, and that
 * available_bytes reads a real volume.
 */
#include "execution/disk_space.hpp"

#include <gtest/gtest.h>

using namespace torvane::models::literals;

namespace torvane::execution {
namespace {

TEST(DiskSpace, WarnsBelowOneHundredMebibytes) {
  constexpr std::uint64_t kMiB = 1048576;
  // One byte under 100 MiB truncates to 99 MiB and warns; exactly 100 MiB passes because the
  // comparison is strict.
  EXPECT_EQ(assess_disk_space(99 * kMiB + kMiB - 1),
            (DiskSpaceFinding{"warning"_check, "99 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(100 * kMiB),
            (DiskSpaceFinding{"pass"_check, "100 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(0), (DiskSpaceFinding{"warning"_check, "0 MiB available; build size is not estimated."}));
  EXPECT_EQ(assess_disk_space(std::nullopt),
            (DiskSpaceFinding{"skipped"_check, "Disk space could not be inspected on this platform."}));
}

TEST(DiskSpace, ReadsTheVolumeFigures) {
  EXPECT_TRUE(available_bytes("/"));
  // statvfs fails for a path that does not exist, giving nothing.
  EXPECT_FALSE(available_bytes("/no/such/folder/anywhere"));
}

}  // namespace
}  // namespace torvane::execution
