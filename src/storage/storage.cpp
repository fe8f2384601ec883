#include "storage/storage.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "models/run_state.hpp"
#include "models/status.hpp"
#include "storage/schema.hpp"
#include "support/text.hpp"

namespace torvane::storage {
namespace {

constexpr std::string_view kSaveProject =
    "INSERT INTO projects(id,data) VALUES (?1,?2) ON CONFLICT(id) DO UPDATE SET "
    "data=excluded.data";
constexpr std::string_view kRemoveProject = "DELETE FROM projects WHERE id=?1";
constexpr std::string_view kProjects = "SELECT id, data FROM projects ORDER BY rowid";
constexpr std::string_view kProject = "SELECT data FROM projects WHERE id=?1";
constexpr std::string_view kSaveRun =
    "INSERT INTO runs(id,started,data) VALUES (?1,?2,?3) ON CONFLICT(id) DO UPDATE SET "
    "data=excluded.data";
constexpr std::string_view kRun = "SELECT data FROM runs WHERE id=?1";
// Same rows and order as kRecentRuns; the ids and start times need none of
// the rows' text.
constexpr SqlText kRecentIds =
    sql_text("SELECT id, started FROM runs ORDER BY started DESC LIMIT ", kRecentRunLimit);
// The rows of kRecentIds from the ?2nd on, ?1 of them.
constexpr SqlText kRecentRowsFrom =
    sql_text("SELECT id, data FROM runs ORDER BY started DESC LIMIT ?1 OFFSET ?2");
constexpr SqlText kRecentOutputs = sql_text(
    "SELECT id, json_extract(data,'$.output') FROM runs ORDER BY started DESC LIMIT ",
    kRecentRunLimit);
// A listing's reads of whole rows go through a mapping of the file: a row
// of a megabyte spans some 250 overflow pages, each otherwise its own read
// call. SQLite caps the size at its own limit; beyond it pages are read as
// before. Every window of bytes read, the mapping is dropped and made anew,
// so the pages it held do not stay in the process's resident memory.
constexpr std::string_view kMapReads = "PRAGMA mmap_size=1099511627776";
constexpr std::string_view kUnmapReads = "PRAGMA mmap_size=0";
constexpr std::size_t kMappedWindow = 4 * 1024 * 1024;
constexpr std::string_view kRetention = "SELECT value FROM settings WHERE key='retention'";
constexpr std::string_view kSetRetention =
    "INSERT INTO settings(key,value) VALUES ('retention',?1) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value";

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

// Both match the indexes' expressions (schema.cpp). The prune keeps the
// finished runs that ended last, so a long run that ends after many short
// ones is kept, not taken for the oldest by its start. It deletes at most ?2
// of the finished runs beyond the newest ?1 at a time, so a large prune is
// many short critical sections, not one long one.
constexpr SqlText kPruneText = with_active_statuses(
    "DELETE FROM runs WHERE id IN (SELECT id FROM runs WHERE json_extract(data,'$.status') NOT "
    "IN ",
    " ORDER BY coalesce(json_extract(data,'$.endedAt'),started) DESC LIMIT ?2 OFFSET ?1)");
constexpr std::string_view kPrune = kPruneText.view();
constexpr std::int64_t kPruneBatch = 100;

constexpr std::string_view kAutoVacuum = "PRAGMA auto_vacuum";
constexpr std::int64_t kIncrementalAutoVacuum = 2;
constexpr std::string_view kVacuum = "VACUUM";
constexpr std::string_view kFreePages = "PRAGMA freelist_count";
constexpr std::string_view kPageCount = "PRAGMA page_count";
// Pages returned to the file system per critical section.
constexpr std::string_view kReturnFreePages = "PRAGMA incremental_vacuum(2048)";
// Copies the log into the database file and empties the log file.
constexpr std::string_view kTruncateLog = "PRAGMA wal_checkpoint(TRUNCATE)";

constexpr SqlText kLeftActiveText =
    with_active_statuses("SELECT data FROM runs WHERE json_extract(data, '$.status') IN ", "");
constexpr RunQuery kLeftActive{kLeftActiveText};

// The stored count; the default only when no row holds one. A value that is
// no count (a hand edit) is an error too, so no prune deletes by a count the
// user did not choose.
Result<std::uint64_t> read_retention(sqlite3* connection) {
  std::optional<Result<std::uint64_t>> stored;
  auto read = sqlite::each_row(connection, kRetention, {}, [&](sqlite3_stmt* row) -> Result<void> {
    const std::int64_t value = sqlite3_column_int64(row, 0);
    if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || value < 0) {
      stored = fail(kUnreadableRetention);
    } else {
      stored = static_cast<std::uint64_t>(value);
    }
    return {};
  });
  if (!read) return pass_on(read);
  return stored.value_or(kDefaultRetention);
}

// Column 0 of the first row of `sql`, an integer.
Result<std::int64_t> integer_of(sqlite3* connection, std::string_view sql) {
  std::int64_t value = 0;
  auto read = sqlite::each_row(connection, sql, {}, [&](sqlite3_stmt* row) -> Result<void> {
    value = sqlite3_column_int64(row, 0);
    return {};
  });
  if (!read) return pass_on(read);
  return value;
}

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
Result<std::vector<Record>> read_all(sqlite3* connection, std::string_view sql, Parse parse) {
  std::vector<Record> records;
  auto read = sqlite::each_row(connection, sql, {}, [&](sqlite3_stmt* row) -> Result<void> {
    auto text = sqlite::text_column_view(row, 0);
    if (!text) return pass_on(text);
    auto record = parse(*text);
    if (!record) return pass_on(record);
    append_moving(records, std::move(*record));
    return {};
  });
  if (!read) return pass_on(read);
  return records;
}

// The id and first start time of the row a listing stands on.
Result<RunSummary> listed_row(sqlite3_stmt* statement) {
  auto id = sqlite::text_column(statement, 0);
  if (!id) return pass_on(id);
  const std::int64_t started = sqlite3_column_int64(statement, 1);
  return RunSummary{std::move(*id), started < 0 ? 0 : static_cast<std::uint64_t>(started), {}};
}

}  // namespace

template <typename Work>
auto Storage::locked(Work&& work) -> decltype(work(static_cast<sqlite3*>(nullptr))) {
  std::lock_guard lock(mutex_);
  if (broken_) return fail(kPoisoned);
  if (!connection_) return fail(kClosed);
  try {
    return work(connection_.get());
  } catch (const std::bad_alloc&) {
    // Only this call's own values were being built: every statement is
    // finalized by its owner and each commits on its own, so the store
    // stays sound and the caller answers the failure.
    return fail(kOutOfMemory);
  } catch (...) {
    // The statement's outcome is unknown: refuse everything from now on.
    broken_ = true;
    throw;
  }
}

// Maps the file for the reads of one listing, from its first read to its
// end, made anew after every kMappedWindow bytes read.
class Storage::MappedReads {
 public:
  explicit MappedReads(Storage& store) : store_(store) {}
  MappedReads(const MappedReads&) = delete;
  MappedReads& operator=(const MappedReads&) = delete;
  ~MappedReads() {
    if (mapped_) store_.map_reads(false);
  }

  void before_read() {
    if (!mapped_) mapped_ = store_.map_reads(true);
  }
  void after_read(std::size_t bytes) {
    read_ += bytes;
    if (!mapped_ || read_ < kMappedWindow) return;
    mapped_ = store_.map_reads(false);
    read_ = 0;
  }

 private:
  Storage& store_;
  bool mapped_ = false;
  std::size_t read_ = 0;
};

bool Storage::map_reads(bool on) {
  // Unmapped reads read the same pages, only slower: a failure here is
  // no failure of the listing.
  try {
    auto done = locked([&](sqlite3* connection) {
      return sqlite::execute(connection, on ? kMapReads : kUnmapReads);
    });
    return on && done.has_value();
  } catch (...) {
    return false;
  }
}

Storage::Storage(Passkey, sqlite::Connection connection) : connection_(std::move(connection)) {}

Result<std::shared_ptr<Storage>> Storage::open(const std::filesystem::path& path,
                                               const InterruptedFailure& interrupted_failure) {
  auto connection = sqlite::open(path.string());
  if (!connection) return pass_on(connection);
  // Nothing is written to a file this build cannot keep.
  if (auto ours = schema::check_file(connection->get()); !ours) return pass_on(ours);
  if (auto made = schema::create(connection->get()); !made) return pass_on(made);
  auto storage = std::make_shared<Storage>(Passkey{}, std::move(*connection));
  if (auto recovered = storage->recover(interrupted_failure); !recovered) return pass_on(recovered);
  if (auto pruned = storage->prune(); !pruned) return pass_on(pruned);
  storage->take_on_incremental_vacuum();
  storage->return_space_left_free();
  return storage;
}

void Storage::return_space_left_free() {
  // A process that ended while a prune returned its space leaves the freed
  // pages in the file, and a later prune that deletes nothing returns
  // nothing: they would stay for good. A few free pages are left for the
  // next rows to reuse.
  auto much = locked([&](sqlite3* connection) -> Result<bool> {
    auto mode = integer_of(connection, kAutoVacuum);
    if (!mode) return pass_on(mode);
    if (*mode != kIncrementalAutoVacuum) return false;
    auto free_pages = integer_of(connection, kFreePages);
    if (!free_pages) return pass_on(free_pages);
    auto pages = integer_of(connection, kPageCount);
    if (!pages) return pass_on(pages);
    return *free_pages > 0 && *free_pages * 4 >= *pages;
  });
  if (much && *much) reclaim_space();
}

void Storage::take_on_incremental_vacuum() {
  // A file made before the schema asked for incremental vacuum keeps every
  // freed page until it is rebuilt once. A rebuild that fails (for want of
  // space, say) leaves the file as it was and is tried at the next open.
  (void)locked([&](sqlite3* connection) -> Result<void> {
    auto mode = integer_of(connection, kAutoVacuum);
    if (!mode) return pass_on(mode);
    if (*mode == kIncrementalAutoVacuum) return {};
    if (auto rebuilt = sqlite::execute(connection, kVacuum); !rebuilt) return rebuilt;
    return sqlite::execute(connection, kTruncateLog);
  });
}

void Storage::close() {
  std::lock_guard lock(mutex_);
  connection_.reset();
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

namespace {

// Why a stored project row cannot be read, none when it can.
std::optional<std::string> unreadable_reason(sqlite3_stmt* row, int column) {
  auto text = sqlite::text_column_view(row, column);
  if (!text) return std::move(text).error();
  auto project = models::Project::parse_stored(*text);
  if (!project) return std::move(project).error();
  return std::nullopt;
}

}  // namespace

Result<void> Storage::save_project(const models::Project& project) {
  const std::string text = project.serialize();
  return locked([&](sqlite3* connection) -> Result<void> {
    // A row of this id that cannot be read stays as it is: the page never
    // had that project, so this save cannot be an edit of it.
    std::optional<std::string> unreadable;
    auto read = sqlite::each_row(connection, kProject, {project.id}, [&](sqlite3_stmt* row) -> Result<void> {
      unreadable = unreadable_reason(row, 0);
      return {};
    });
    if (!read) return read;
    if (unreadable) return fail(unreadable_project_kept(project.id, *unreadable));
    return sqlite::execute(connection, kSaveProject, {project.id, text});
  });
}

Result<void> Storage::remove_project(std::string_view id) {
  return locked(
      [&](sqlite3* connection) { return sqlite::execute(connection, kRemoveProject, {id}); });
}

Result<ProjectRows> Storage::project_rows() {
  return locked([&](sqlite3* connection) -> Result<ProjectRows> {
    ProjectRows rows;
    auto read = sqlite::each_row(connection, kProjects, {}, [&](sqlite3_stmt* row) -> Result<void> {
      auto text = sqlite::text_column_view(row, 1);
      if (text) {
        auto project = models::Project::parse_stored(*text);
        if (project) {
          append_moving(rows.projects, std::move(*project));
          return {};
        }
        text = std::unexpected(std::move(project).error());
      }
      // The id column names the row even where its text names nothing.
      const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      rows.unreadable.push_back({id != nullptr ? std::string(id) : std::string(), std::move(text).error()});
      return {};
    });
    if (!read) return pass_on(read);
    return rows;
  });
}

Result<std::vector<models::Project>> Storage::projects() {
  auto rows = project_rows();
  if (!rows) return pass_on(rows);
  return std::move(rows->projects);
}

Result<void> Storage::save_run(const models::Run& run) {
  const std::string text = run.serialize();
  auto started = as_stored_integer(run.started_at, "Start time");
  if (!started) return pass_on(started);
  auto owed = locked([&](sqlite3* connection) -> Result<bool> {
    summaries_.erase(run.id);
    if (auto done = sqlite::execute(connection, kSaveRun, {run.id, *started, text}); !done) {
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
    std::optional<models::Run> found;
    auto read = sqlite::each_row(connection, kRun, {id}, [&](sqlite3_stmt* row) -> Result<void> {
      auto text = sqlite::text_column_view(row, 0);
      if (!text) return pass_on(text);
      auto parsed = models::Run::parse(*text);
      if (!parsed) return pass_on(parsed);
      found.emplace(std::move(*parsed));
      return {};
    });
    if (!read) return pass_on(read);
    return found;
  });
}

Result<std::vector<models::Run>> Storage::list(RunQuery query) {
  return locked([&](sqlite3* connection) {
    return read_all<models::Run>(connection, query.text(), models::Run::parse);
  });
}

Result<void> Storage::keep_recent_summaries(std::size_t count, MappedReads& mapped) {
  std::size_t kept = 0;
  while (kept < count) {
    std::size_t read_bytes = 0;
    mapped.before_read();
    auto pass = locked([&](sqlite3* connection) -> Result<std::size_t> {
      auto statement = sqlite::prepare_bound(
          connection, kRecentRowsFrom.view(),
          {static_cast<std::int64_t>(count - kept), static_cast<std::int64_t>(kept)});
      if (!statement) return pass_on(statement);
      std::size_t rows = 0;
      while (read_bytes < kMappedWindow) {
        auto row = sqlite::step(connection, statement->get());
        if (!row) return pass_on(row);
        if (!*row) break;
        auto id = sqlite::text_column(statement->get(), 0);
        if (!id) return pass_on(id);
        auto text = sqlite::text_column_view(statement->get(), 1);
        if (!text) return pass_on(text);
        auto json = summary_text(*text);
        if (!json) return pass_on(json);
        summaries_.emplace(std::move(*id), std::move(*json));
        read_bytes += text->size();
        ++rows;
      }
      return rows;
    });
    if (!pass) return pass_on(pass);
    mapped.after_read(read_bytes);
    kept += *pass;
    // The rows ran out before the window did.
    if (read_bytes < kMappedWindow) break;
  }
  return {};
}

Result<std::vector<RunSummary>> Storage::recent_summaries(
    const std::function<bool(std::string_view id)>& skip) {
  bool cold = false;
  auto listed = locked([&](sqlite3* connection) -> Result<std::vector<RunSummary>> {
    cold = summaries_.empty();
    std::vector<RunSummary> rows;
    rows.reserve(kRecentRunLimit);
    auto read = sqlite::each_row(connection, kRecentIds.view(), {},
                                 [&](sqlite3_stmt* row) -> Result<void> {
                                   auto listed = listed_row(row);
                                   if (!listed) return pass_on(listed);
                                   rows.push_back(std::move(*listed));
                                   return {};
                                 });
    if (!read) return pass_on(read);
    return rows;
  });
  if (!listed) return pass_on(listed);
  std::vector<RunSummary> summaries;
  summaries.reserve(listed->size());
  // One statement per critical section: a row saved or pruned meanwhile is
  // read as it now is, or left out.
  {
    MappedReads mapped(*this);
    if (cold) {
      if (auto kept = keep_recent_summaries(listed->size(), mapped); !kept) return pass_on(kept);
    }
    for (RunSummary& row : *listed) {
      if (skip && skip(row.id)) continue;
      auto kept = locked([&](sqlite3*) -> Result<bool> {
        const auto entry = summaries_.find(row.id);
        if (entry == summaries_.end()) return false;
        row.json = entry->second;
        return true;
      });
      if (!kept) return pass_on(kept);
      if (*kept) {
        summaries.push_back(std::move(row));
        continue;
      }
      mapped.before_read();
      // The size of the row's text, none when no row has the id now.
      auto read = locked([&](sqlite3* connection) -> Result<std::optional<std::size_t>> {
        std::optional<std::size_t> size;
        auto step = sqlite::each_row(connection, kRun, {row.id},
                                     [&](sqlite3_stmt* stored) -> Result<void> {
                                       auto text = sqlite::text_column_view(stored, 0);
                                       if (!text) return pass_on(text);
                                       auto json = summary_text(*text);
                                       if (!json) return pass_on(json);
                                       row.json = std::move(*json);
                                       size = text->size();
                                       return {};
                                     });
        if (!step) return pass_on(step);
        if (size) summaries_.emplace(row.id, row.json);
        return size;
      });
      if (!read) return pass_on(read);
      if (!*read) continue;
      mapped.after_read(**read);
      summaries.push_back(std::move(row));
    }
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
    std::vector<std::string> ids;
    auto read = sqlite::each_row(
        connection, kRecentOutputs.view(), {}, [&](sqlite3_stmt* row) -> Result<void> {
          if (sqlite3_column_type(row, 1) != SQLITE_TEXT) return {};
          auto output = sqlite::text_column_view(row, 1);
          if (!output) return pass_on(output);
          if (!support::contains_lowered(*output, needle)) return {};
          auto id = sqlite::text_column(row, 0);
          if (!id) return pass_on(id);
          ids.push_back(std::move(*id));
          return {};
        });
    if (!read) return pass_on(read);
    return ids;
  });
}

Result<std::uint64_t> Storage::retention() {
  return locked([&](sqlite3* connection) { return read_retention(connection); });
}

Result<void> Storage::set_retention(std::uint64_t count) {
  if (count < kMinimumRetention || count > kMaximumRetention) {
    return fail(kRetentionRange);
  }
  auto stored = locked([&](sqlite3* connection) {
    return sqlite::execute(connection, kSetRetention, {static_cast<std::int64_t>(count)});
  });
  if (!stored) return stored;
  // The count is stored either way; the page is told when the runs beyond
  // it could not be deleted.
  return prune();
}

Result<void> Storage::prune() {
  // A count that cannot be read deletes nothing: the prune is owed.
  auto count = locked([&](sqlite3* connection) -> Result<std::uint64_t> {
    auto read = read_retention(connection);
    if (!read) prune_owed_ = true;
    return read;
  });
  if (!count) return pass_on(count);
  // At most what a 64-bit signed column holds.
  const auto keep = static_cast<std::int64_t>(*count);
  std::int64_t deleted = 0;
  for (;;) {
    std::function<void()> pause;
    auto batch = locked([&](sqlite3* connection) -> Result<std::int64_t> {
      pause = prune_pause_;
      auto done = sqlite::execute(connection, kPrune, {keep, kPruneBatch});
      prune_owed_ = !done.has_value();
      if (!done) return pass_on(done);
      return static_cast<std::int64_t>(sqlite3_changes64(connection));
    });
    if (!batch) return pass_on(batch);
    deleted += *batch;
    if (*batch < kPruneBatch) break;
    // The next batch draws its turn after every caller that queued during
    // this one (see TicketLock).
    if (pause) pause();
  }
  if (deleted > 0) reclaim_space();
  return {};
}

void Storage::pause_between_prune_batches(std::function<void()> pause) {
  std::lock_guard lock(mutex_);
  prune_pause_ = std::move(pause);
}

void Storage::reclaim_space() {
  // The rows are gone whatever happens here: a step that fails leaves its
  // pages free inside the file, where later rows reuse them, and the next
  // prune returns them.
  std::int64_t free_pages = std::numeric_limits<std::int64_t>::max();
  for (;;) {
    auto left = locked([&](sqlite3* connection) -> Result<std::int64_t> {
      if (auto returned = sqlite::execute(connection, kReturnFreePages); !returned) {
        return pass_on(returned);
      }
      return integer_of(connection, kFreePages);
    });
    // No progress: the file does not return pages (its rebuild is pending).
    if (!left || *left == 0 || *left >= free_pages) break;
    free_pages = *left;
  }
  (void)locked([&](sqlite3* connection) { return sqlite::execute(connection, kTruncateLog); });
}

}  // namespace torvane::storage
