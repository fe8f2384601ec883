// The application data folder: the per-user application-support folder joined
// with the product identifier. It holds the store and the instance lock.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace torvane::desktop {

// Where the folder is; it may not exist yet.
Result<std::filesystem::path> application_data_folder();

// Creates the folder and its missing parents (mode 0777 before the umask) and
// sets its bits to 0700, also when it already existed with others.
Result<void> prepare_data_folder(const std::filesystem::path& folder);

}  // namespace torvane::desktop
