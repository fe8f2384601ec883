// Reading the manifests detection looks at (package.json, Makefile) and the
// marker entries it tests. The folders are not the user's own writing, so a
// manifest is read only when it is a regular file of at most
// kManifestMaxBytes (a FIFO or a link to a device must not block detection
// on the main thread) and only when it is valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::projects {

inline constexpr std::uint64_t kManifestMaxBytes = 16 * 1024 * 1024;

// The text of `folder`/`name`, or nullopt when it is missing, not a regular
// file, larger than the limit, unreadable or not UTF-8.
std::optional<std::string> read_manifest(const std::string& folder, std::string_view name);

// Whether `folder` holds an entry `name` of any kind (links followed, so a
// dangling link counts as missing).
bool entry_exists(const std::string& folder, std::string_view name);

}  // namespace torvane::projects
