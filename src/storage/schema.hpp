// The store's tables and indexes, and which database files this build may
// write to. A file's `user_version` says which build's schema it holds: 0 for
// a new file and for files made before the version was kept, kSchemaVersion
// once this build opened it. Builds that do not know the version leave it as
// it is, and every addition so far is one they can live with.
#pragma once

#include <cstdint>

#include <sqlite3.h>

#include "support/result.hpp"

namespace torvane::storage::schema {

// 1: runs_by_end, the index the prune keeps the newest ended runs by.
inline constexpr std::int64_t kSchemaVersion = 1;

// Reads only. Fails, saying why, for a file a newer build wrote (its
// version above ours) and for one that holds tables other than this
// store's or tables of this store's names with other columns. A file
// without tables (a new one) passes.
Result<void> check_file(sqlite3* connection);

// Creates what is missing (tables, indexes), switches to the write-ahead
// log and marks the file with kSchemaVersion.
Result<void> create(sqlite3* connection);

}  // namespace torvane::storage::schema
