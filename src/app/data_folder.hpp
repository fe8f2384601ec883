// The application data folder: the per-user application-support folder joined
// with the product identifier. It holds the store and the instance lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace torvane::app {

// Reverse-DNS identifier; the application data folder is named after it (and
// the window's own web data folders too).
inline constexpr std::string_view kIdentifier = "dev.torvane.app";

// Where the folder is; it may not exist yet.
Result<std::filesystem::path> application_data_folder();

// The beginnings of its errors; each goes on with the path that failed, ": "
// and the system's text.
inline constexpr std::string_view kCannotCreateFolder = "Cannot create the folder";
inline constexpr std::string_view kCannotRestrictFolder = "Cannot set owner-only access on the folder";

// Creates the folder and its missing parents (mode 0777 before the umask) and
// sets its bits to 0700, also when it already existed with others. An error
// names the folder that could not be created or restricted.
Result<void> prepare_data_folder(const std::filesystem::path& folder);

}  // namespace torvane::app
