// The application data folder: the per-user application-support folder joined
// with the product identifier. It holds the store and the instance lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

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
inline constexpr std::string_view kCannotOpenFolder = "Cannot open the folder";
// Goes on with the path, then says whose it is.
inline constexpr std::string_view kFolderNotOwned = "Torvane will not use the data folder";

// Creates the folder and its missing parents (mode 0777 before the umask),
// refuses it when it (or, for a symbolic link, its target) belongs to
// another user, and sets its bits to 0700, also when it already existed
// with others. Answers the open folder, which the caller may lock. An error
// names the folder that could not be created, opened or restricted.
Result<support::UniqueFd> prepare_data_folder(const std::filesystem::path& folder);

}  // namespace torvane::app
