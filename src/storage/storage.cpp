#include "storage/storage.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "models/run_state.hpp"
#include "models/status.hpp"
#include "support/text.hpp"

namespace torvane::storage {
namespace {

constexpr std::string_view kSchema =
    "PRAGMA journal_mode=WAL; "
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
    "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, data TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, started INTEGER NOT NULL, data TEXT "
    "NOT NULL); "
    // Rows with output run to ~135 KB, and json_extract reads a row whole, so
    // without these the prune and the recovery read every stored row and the
    // snapshot sorts them all. The recovery query searches the first; the
    // prune and the snapshot walk the second in `started` order, and SQLite
    // takes the status and the id from the index instead of the row. Both are
    // additive: a file without them gains them here, and a build that does
    // not know them keeps them current through SQLite.
    "CREATE INDEX IF NOT EXISTS runs_by_status ON runs(json_extract(data,'$.status')); "
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started, json_extract(data,'$.status'), "
    "id);";

constexpr std::string_view kSaveProject =
    "INSERT INTO projects(id,data) VALUES (?1,?2) ON CONFLICT(id) DO UPDATE SET "
    "data=excluded.data";
constexpr std::string_view kRemoveProject = "DELETE FROM projects WHERE id=?1";
constexpr std::string_view kProjects = "SELECT data FROM projects ORDER BY rowid";
constexpr std::string_view kSaveRun =
    "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3) ON CONFLICT(id) DO UPDATE SET "
    "data=excluded.data";
constexpr std::string_view kRun = "SELECT data FROM runs WHERE id=?1";
// Same rows and order as kRecentRuns; the ids and start times need none of
// the rows' text.
constexpr std::string_view kRecentIds = "SELECT id, started FROM runs ORDER BY started DESC LIMIT 500";
constexpr std::string_view kRunRow = "SELECT data FROM runs WHERE id=?1";
constexpr std::string_view kRecentRows =
    "SELECT id, started, data FROM runs ORDER BY started DESC LIMIT 500";
constexpr std::string_view kRecentOutputs =
    "SELECT id, json_extract(data,'$.output') FROM runs ORDER BY started DESC LIMIT 500";
constexpr std::string_view kRetention = "SELECT value FROM settings WHERE key='retention'";
constexpr std::string_view kSetRetention =
    "INSERT INTO settings(key,value) VALUES ('retention',?1) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value";
// Statement text joined at compile time, so the list of active statuses
// comes from the status table and still no input can reach the text.
struct SqlText {
  std::array<char, 256> chars{};
  std::size_t size = 0;
  constexpr void append(std::string_view part) {
    for (const char c : part) chars.at(size++) = c;
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// ('queued','preflighting',...): the active statuses as an SQL list.
consteval SqlText with_active_statuses(std::string_view before, std::string_view after) {
  SqlText sql;
  sql.append(before);
  sql.append("(");
  for (std::size_t i = 0; i < models::kActiveStatusCount; ++i) {
    if (i > 0) sql.append(",");
    sql.append("'");
    sql.append(models::kRunStatusTexts[i]);
    sql.append("'");
  }
  sql.append(")");
  sql.append(after);
  return sql;
}

// Both match the indexes' expression json_extract(data,'$.status').
constexpr SqlText kPruneText = with_active_statuses(
    "DELETE FROM runs WHERE id IN (SELECT id FROM runs WHERE json_extract(data,'$.status') NOT "
    "IN ",
    " ORDER BY started DESC LIMIT -1 OFFSET ?1)");
constexpr std::string_view kPrune = kPruneText.view();

constexpr SqlText kLeftActiveText =
    with_active_statuses("SELECT data FROM runs WHERE json_extract(data, '$.status') IN ", "");
constexpr RunQuery kLeftActive{kLeftActiveText.chars.data()};

Result<std::int64_t> as_stored_integer(std::uint64_t value, std::string_view what) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(fmt::format("{} {} is too large to store", what, value));
  }
  return static_cast<std::int64_t>(value);
}

// Appends by moving. A run's move may throw (its event deque allocates), so
// vector growth would copy every record, long outputs and all; this grows
// the storage by hand and moves them instead.
template <typename Record>
void append_moving(std::vector<Record>& records, Record&& record) {
  if (records.size() == records.capacity()) {
    std::vector<Record> grown;
    grown.reserve(std::max<std::size_t>(16, 2 * records.capacity()));
    for (Record& kept : records) grown.push_back(std::move(kept));
    records = std::move(grown);
  }
  records.push_back(std::move(record));
}

// Reads every row's single text column with `parse`, straight from SQLite's
// buffer; the first failure fails the whole listing.
template <typename Record, typename Parse>
Result<std::vector<Record>> read_all(sqlite3* connection, sqlite3_stmt* statement, Parse parse) {
  std::vector<Record> records;
  while (true) {
    auto row = sqlite::step(connection, statement);
    if (!row) return pass_on(row);
    if (!*row) return records;
    auto text = sqlite::text_column_view(statement, 0);
    if (!text) return pass_on(text);
    auto record = parse(*text);
    if (!record) return pass_on(record);
    append_moving(records, std::move(*record));
  }
}

}  // namespace

template <typename Work>
auto Storage::locked(Work&& work) -> decltype(work(static_cast<sqlite3*>(nullptr))) {
  std::lock_guard lock(mutex_);
  if (broken_) return fail(kPoisoned);
  try {
    return work(connection_.get());
  } catch (...) {
    // The statement's outcome is unknown: refuse everything from now on.
    broken_ = true;
    throw;
  }
}

Storage::Storage(Passkey, sqlite::Connection connection) : connection_(std::move(connection)) {}

Result<std::shared_ptr<Storage>> Storage::open(const std::filesystem::path& path,
                                               const InterruptedFailure& interrupted_failure) {
  auto connection = sqlite::open(path.string());
  if (!connection) return pass_on(connection);
  if (auto schema = sqlite::execute_batch(connection->get(), kSchema); !schema) {
    return pass_on(schema);
  }
  auto storage = std::make_shared<Storage>(Passkey{}, std::move(*connection));
  if (auto recovered = storage->recover(interrupted_failure); !recovered) return pass_on(recovered);
  if (auto pruned = storage->prune(); !pruned) return pass_on(pruned);
  return storage;
}

// Runs a previous process left active can no longer be watched: they end
// "interrupted", with the classifier's failure and no process or ports.
Result<void> Storage::recover(const InterruptedFailure& interrupted_failure) {
  auto runs = list(kLeftActive);
  if (!runs) return pass_on(runs);
  for (models::Run& run : *runs) {
    if (!models::is_active(run.status)) continue;
    if (auto moved = run.transition(models::RunStatus::kInterrupted); !moved) return pass_on(moved);
    run.details.failure = interrupted_failure(run);
    run.ended_at = models::now();
    run.pid.reset();
    run.ports.clear();
    if (auto saved = save_run(run); !saved) return pass_on(saved);
  }
  return {};
}

Result<void> Storage::save_project(const models::Project& project) {
  const std::string text = project.serialize();
  return locked([&](sqlite3* connection) -> Result<void> {
    auto statement = sqlite::prepare(connection, kSaveProject);
    if (!statement) return pass_on(statement);
    if (auto bound = sqlite::bind(connection, statement->get(), 1, project.id); !bound) return bound;
    if (auto bound = sqlite::bind(connection, statement->get(), 2, text); !bound) return bound;
    return sqlite::run_to_end(connection, statement->get());
  });
}

Result<void> Storage::remove_project(std::string_view id) {
  return locked([&](sqlite3* connection) -> Result<void> {
    auto statement = sqlite::prepare(connection, kRemoveProject);
    if (!statement) return pass_on(statement);
    if (auto bound = sqlite::bind(connection, statement->get(), 1, id); !bound) return bound;
    return sqlite::run_to_end(connection, statement->get());
  });
}

Result<std::vector<models::Project>> Storage::projects() {
  return locked([&](sqlite3* connection) -> Result<std::vector<models::Project>> {
    auto statement = sqlite::prepare(connection, kProjects);
    if (!statement) return pass_on(statement);
    return read_all<models::Project>(connection, statement->get(), models::Project::parse);
  });
}

Result<void> Storage::save_run(const models::Run& run) {
  const std::string text = run.serialize();
  auto started = as_stored_integer(run.started_at, "Start time");
  if (!started) return pass_on(started);
  auto owed = locked([&](sqlite3* connection) -> Result<bool> {
    summaries_.erase(run.id);
    auto statement = sqlite::prepare(connection, kSaveRun);
    if (!statement) return pass_on(statement);
    if (auto bound = sqlite::bind(connection, statement->get(), 1, run.id); !bound) {
      return pass_on(bound);
    }
    if (auto bound = sqlite::bind(connection, statement->get(), 2, *started); !bound) {
      return pass_on(bound);
    }
    if (auto bound = sqlite::bind(connection, statement->get(), 3, text); !bound) {
      return pass_on(bound);
    }
    if (auto done = sqlite::run_to_end(connection, statement->get()); !done) {
      return pass_on(done);
    }
    return prune_owed_;
  });
  if (!owed) return pass_on(owed);
  prune_after_save(*owed || !models::is_active(run.status));
  return {};
}

void Storage::prune_after_save(bool wanted) {
  // prune() records its own failure as owed; the record is stored either way.
  if (wanted) (void)prune();
}

Result<std::optional<models::Run>> Storage::run(std::string_view id) {
  return locked([&](sqlite3* connection) -> Result<std::optional<models::Run>> {
    auto statement = sqlite::prepare(connection, kRun);
    if (!statement) return pass_on(statement);
    if (auto bound = sqlite::bind(connection, statement->get(), 1, id); !bound) {
      return pass_on(bound);
    }
    auto row = sqlite::step(connection, statement->get());
    if (!row) return pass_on(row);
    if (!*row) return std::optional<models::Run>();
    auto text = sqlite::text_column_view(statement->get(), 0);
    if (!text) return pass_on(text);
    auto parsed = models::Run::parse(*text);
    if (!parsed) return pass_on(parsed);
    return std::optional<models::Run>(std::move(*parsed));
  });
}

Result<std::vector<models::Run>> Storage::list(RunQuery query) {
  return locked([&](sqlite3* connection) -> Result<std::vector<models::Run>> {
    auto statement = sqlite::prepare(connection, query.text());
    if (!statement) return pass_on(statement);
    return read_all<models::Run>(connection, statement->get(), models::Run::parse);
  });
}

Result<std::vector<RunSummary>> Storage::recent_summaries(
    const std::function<bool(std::string_view id)>& skip) {
  // Nothing kept yet (the first snapshot): one pass over the rows.
  auto cold = locked([&](sqlite3* connection) -> Result<std::optional<std::vector<RunSummary>>> {
    if (!summaries_.empty()) return std::optional<std::vector<RunSummary>>();
    auto statement = sqlite::prepare(connection, kRecentRows);
    if (!statement) return pass_on(statement);
    std::vector<RunSummary> summaries;
    summaries.reserve(500);
    while (true) {
      auto row = sqlite::step(connection, statement->get());
      if (!row) return pass_on(row);
      if (!*row) return std::optional<std::vector<RunSummary>>(std::move(summaries));
      auto id = sqlite::text_column(statement->get(), 0);
      if (!id) return pass_on(id);
      auto text = sqlite::text_column_view(statement->get(), 2);
      if (!text) return pass_on(text);
      auto json = summary_text(*text);
      if (!json) return pass_on(json);
      summaries_.emplace(*id, *json);
      if (skip && skip(*id)) continue;
      const std::int64_t started = sqlite3_column_int64(statement->get(), 1);
      summaries.push_back(
          RunSummary{std::move(*id), started < 0 ? 0 : static_cast<std::uint64_t>(started), std::move(*json)});
    }
  });
  if (!cold) return pass_on(cold);
  if (*cold) return std::move(**cold);

  auto listed = locked([&](sqlite3* connection) -> Result<std::vector<RunSummary>> {
    auto statement = sqlite::prepare(connection, kRecentIds);
    if (!statement) return pass_on(statement);
    std::vector<RunSummary> rows;
    rows.reserve(500);
    while (true) {
      auto row = sqlite::step(connection, statement->get());
      if (!row) return pass_on(row);
      if (!*row) return rows;
      auto id = sqlite::text_column(statement->get(), 0);
      if (!id) return pass_on(id);
      const std::int64_t started = sqlite3_column_int64(statement->get(), 1);
      rows.push_back(RunSummary{std::move(*id), started < 0 ? 0 : static_cast<std::uint64_t>(started), {}});
    }
  });
  if (!listed) return pass_on(listed);
  std::vector<RunSummary> summaries;
  summaries.reserve(listed->size());
  // One statement per critical section: a row saved or pruned meanwhile is
  // read as it now is, or left out.
  for (RunSummary& row : *listed) {
    if (skip && skip(row.id)) continue;
    auto found = locked([&](sqlite3* connection) -> Result<bool> {
      if (auto kept = summaries_.find(row.id); kept != summaries_.end()) {
        row.json = kept->second;
        return true;
      }
      auto statement = sqlite::prepare(connection, kRunRow);
      if (!statement) return pass_on(statement);
      if (auto bound = sqlite::bind(connection, statement->get(), 1, row.id); !bound) return pass_on(bound);
      auto step = sqlite::step(connection, statement->get());
      if (!step) return pass_on(step);
      if (!*step) return false;
      auto text = sqlite::text_column_view(statement->get(), 0);
      if (!text) return pass_on(text);
      auto json = summary_text(*text);
      if (!json) return pass_on(json);
      row.json = std::move(*json);
      summaries_.emplace(row.id, row.json);
      return true;
    });
    if (!found) return pass_on(found);
    if (*found) summaries.push_back(std::move(row));
  }
  // Only what the newest rows need stays kept.
  std::lock_guard lock(mutex_);
  if (summaries_.size() > listed->size()) {
    std::unordered_map<std::string, std::string> kept;
    for (const RunSummary& summary : summaries) {
      if (auto entry = summaries_.find(summary.id); entry != summaries_.end()) kept.insert(std::move(*entry));
    }
    summaries_ = std::move(kept);
  }
  return summaries;
}

Result<std::vector<std::string>> Storage::recent_with_output(std::string_view query) {
  const std::string needle = support::to_lower(query);
  return locked([&](sqlite3* connection) -> Result<std::vector<std::string>> {
    auto statement = sqlite::prepare(connection, kRecentOutputs);
    if (!statement) return pass_on(statement);
    std::vector<std::string> ids;
    while (true) {
      auto row = sqlite::step(connection, statement->get());
      if (!row) return pass_on(row);
      if (!*row) return ids;
      if (sqlite3_column_type(statement->get(), 1) != SQLITE_TEXT) continue;
      auto output = sqlite::text_column_view(statement->get(), 1);
      if (!output) return pass_on(output);
      if (!support::contains_lowered(*output, needle)) continue;
      auto id = sqlite::text_column(statement->get(), 0);
      if (!id) return pass_on(id);
      ids.push_back(std::move(*id));
    }
  });
}

std::uint64_t Storage::retention() {
  std::lock_guard lock(mutex_);
  if (broken_) return kDefaultRetention;
  try {
    sqlite3* connection = connection_.get();
    auto statement = sqlite::prepare(connection, kRetention);
    if (!statement) return kDefaultRetention;
    auto row = sqlite::step(connection, statement->get());
    if (!row || !*row) return kDefaultRetention;
    if (sqlite3_column_type(statement->get(), 0) != SQLITE_INTEGER) return kDefaultRetention;
    const std::int64_t value = sqlite3_column_int64(statement->get(), 0);
    return value < 0 ? kDefaultRetention : static_cast<std::uint64_t>(value);
  } catch (...) {
    broken_ = true;
    return kDefaultRetention;
  }
}

Result<void> Storage::set_retention(std::uint64_t count) {
  if (count < kMinimumRetention || count > kMaximumRetention) {
    return fail(kRetentionRange);
  }
  auto stored = locked([&](sqlite3* connection) -> Result<void> {
    auto statement = sqlite::prepare(connection, kSetRetention);
    if (!statement) return pass_on(statement);
    if (auto bound = sqlite::bind(connection, statement->get(), 1, static_cast<std::int64_t>(count));
        !bound) {
      return bound;
    }
    return sqlite::run_to_end(connection, statement->get());
  });
  if (!stored) return stored;
  prune_after_save(true);
  return {};
}

Result<void> Storage::prune() {
  const std::uint64_t keep = retention();
  return locked([&](sqlite3* connection) -> Result<void> {
    auto pruned = [&]() -> Result<void> {
      auto statement = sqlite::prepare(connection, kPrune);
      if (!statement) return pass_on(statement);
      // retention() answers at most what a 64-bit signed column holds.
      if (auto bound = sqlite::bind(connection, statement->get(), 1, static_cast<std::int64_t>(keep));
          !bound) {
        return bound;
      }
      return sqlite::run_to_end(connection, statement->get());
    }();
    prune_owed_ = !pruned.has_value();
    return pruned;
  });
}

}  // namespace torvane::storage
