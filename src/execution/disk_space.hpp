// Free space on the volume of a working directory, for the preflight check
// in front of builds and deployments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "models/status.hpp"

namespace torvane::execution {

inline constexpr std::uint64_t kLowDiskSpaceBytes = 104857600;  // 100 MiB

// Bytes available to unprivileged users (fragment size times available
// blocks), or nothing when the figures cannot be read.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path);

struct DiskSpaceFinding {
  models::CheckResult result = models::CheckResult::kSkipped;  // pass, warning or skipped
  std::string explanation;
  bool operator==(const DiskSpaceFinding&) const = default;
};

// The check's result and explanation for the figure read.
DiskSpaceFinding assess_disk_space(std::optional<std::uint64_t> available);

}  // namespace torvane::execution
