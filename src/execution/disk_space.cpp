/*
 * Reads free space with statvfs and turns that figure into the preflight check's result and
 * message.
 */
#include "execution/disk_space.hpp"

#include <sys/statvfs.h>

#include <fmt/format.h>

namespace torvane::execution {

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path) {
  struct statvfs figures{};
  if (::statvfs(path.c_str(), &figures) != 0) return std::nullopt;
  // Both factors are widened to 64 bits before multiplying, so the product is computed in 64-bit
  // arithmetic.
  return static_cast<std::uint64_t>(figures.f_frsize) * static_cast<std::uint64_t>(figures.f_bavail);
}

DiskSpaceFinding assess_disk_space(std::optional<std::uint64_t> available) {
  if (!available) return {models::CheckResult::kSkipped, "Disk space could not be inspected on this platform."};
  // Only a figure strictly below the threshold warns; the MiB figure is truncated, so 104857599
  // bytes reads as 99 MiB.
  return {*available < kLowDiskSpaceBytes ? models::CheckResult::kWarning : models::CheckResult::kPass,
          fmt::format("{} MiB available; build size is not estimated.", *available / 1048576)};
}

}  // namespace torvane::execution
