#include "storage/schema.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "storage/sql_text.hpp"
#include "storage/sqlite.hpp"

namespace torvane::storage::schema {
namespace {

constexpr std::string_view kSchema =
    // Before any table exists, so a new file returns the pages a prune frees
    // (see Storage::reclaim_space); an older file takes it on with one
    // VACUUM at open.
    "PRAGMA auto_vacuum=INCREMENTAL; "
    "PRAGMA journal_mode=WAL; "
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
    "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, data TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, started INTEGER NOT NULL, data TEXT "
    "NOT NULL);";

// Rows with output run to ~135 KB, and json_extract reads a row whole, so
// without these the prune and the recovery read every stored row and the
// snapshot sorts them all. The recovery query searches the first; the
// snapshot walks the second in `started` order and the prune the third in
// order of the end time (the start time for a finished row without one),
// and SQLite takes the status and the id from the index instead of the row.
// All are additive: a file without them gains them here, and a build that
// does not know them keeps them current through SQLite.
constexpr std::string_view kIndexes =
    "CREATE INDEX IF NOT EXISTS runs_by_status ON runs(json_extract(data,'$.status')); "
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started, json_extract(data,'$.status'), "
    "id); "
    "CREATE INDEX IF NOT EXISTS runs_by_end ON runs(coalesce(json_extract(data,'$.endedAt'),"
    "started), json_extract(data,'$.status'), id);";
constexpr SqlText kMarkVersion = sql_text("PRAGMA user_version=", static_cast<std::uint64_t>(kSchemaVersion));

struct Table {
  std::string_view name;
  std::vector<std::string_view> columns;
};

const std::array<Table, 3>& tables() {
  static const std::array<Table, 3> known = {{
      {"settings", {"key", "value"}},
      {"projects", {"id", "data"}},
      {"runs", {"id", "started", "data"}},
  }};
  return known;
}

constexpr std::string_view kVersion = "PRAGMA user_version";
// SQLite's own tables (sqlite_sequence, sqlite_stat1, ...) are no one's.
constexpr std::string_view kTableNames =
    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "ORDER BY name";
constexpr std::string_view kColumns = "SELECT name FROM pragma_table_info(?1) ORDER BY cid";

Result<std::vector<std::string>> names(sqlite3* connection, std::string_view sql,
                                       std::initializer_list<sqlite::Parameter> parameters) {
  std::vector<std::string> found;
  auto read = sqlite::each_row(connection, sql, parameters, [&](sqlite3_stmt* row) -> Result<void> {
    auto name = sqlite::text_column(row, 0);
    if (!name) return pass_on(name);
    found.push_back(std::move(*name));
    return {};
  });
  if (!read) return pass_on(read);
  return found;
}

constexpr std::string_view kLeftAsItIs = ", and is left as it is";

std::string not_ours(std::string_view why) {
  return fmt::format("it is not a Torvane database ({}){}", why, kLeftAsItIs);
}

}  // namespace

Result<void> check_file(sqlite3* connection) {
  std::int64_t version = 0;
  auto read = sqlite::each_row(connection, kVersion, {}, [&](sqlite3_stmt* row) -> Result<void> {
    version = sqlite3_column_int64(row, 0);
    return {};
  });
  if (!read) return pass_on(read);
  if (version > kSchemaVersion) {
    return fail(fmt::format("it was written by a newer Torvane (schema version {}; this one reads up to {}){}",
                            version, kSchemaVersion, kLeftAsItIs));
  }
  auto present = names(connection, kTableNames, {});
  if (!present) return pass_on(present);
  for (const std::string& name : *present) {
    const Table* table = nullptr;
    for (const Table& known : tables()) {
      if (known.name == name) table = &known;
    }
    if (table == nullptr) return fail(not_ours(fmt::format("it holds a table {}", name)));
    auto columns = names(connection, kColumns, {std::string_view(name)});
    if (!columns) return pass_on(columns);
    if (!std::equal(columns->begin(), columns->end(), table->columns.begin(), table->columns.end())) {
      return fail(not_ours(fmt::format("its table {} has the columns {}, where Torvane's has {}", name,
                                       fmt::join(*columns, ", "), fmt::join(table->columns, ", "))));
    }
  }
  return {};
}

Result<void> create(sqlite3* connection) {
  for (const std::string_view batch : {kSchema, kIndexes, kMarkVersion.view()}) {
    if (auto done = sqlite::execute_batch(connection, batch); !done) return done;
  }
  return {};
}

}  // namespace torvane::storage::schema
