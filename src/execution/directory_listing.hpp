// Folder listings in the order the file system returns them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace torvane::execution {

// The entry names of a folder, without "." and ".."; the system text when it
// cannot be opened as a folder or read.
Result<std::vector<std::string>> list_names(const std::filesystem::path& folder);

// Whether the folder can be opened for listing (nothing is read).
bool can_list(const std::filesystem::path& folder);

}  // namespace torvane::execution
