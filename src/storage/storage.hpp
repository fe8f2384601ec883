// The SQLite store: projects, run history and the retention setting, each
// record stored whole as its compact JSON text, one row each. SQL sees only
// ids, a run's first start time and, through json_extract, its status and
// end time. Indexes over those (storage/schema.hpp) let the prune, the
// recovery and the snapshot list read only the rows they answer; because
// SQLite keeps them current, a runs row whose text is not JSON cannot be
// written once they exist (a file from before them that holds one fails to
// open).
//
// Invariants kept here:
// - nothing is written to a file that is not this build's (a newer build's,
//   or another program's): the open refuses it first, saying which;
// - one connection behind one mutex, held for one statement (and its row
//   conversion; a project's save also reads the row it replaces), never
//   across another store call: a save and the prune after it are separate
//   critical sections;
// - a run row keeps the `started` of its first save and a project row the
//   rowid of its first save (upserts only replace `data`);
// - a project row that cannot be read is never rewritten or deleted but by
//   its removal: listings name it and go on, and a save of its id fails;
// - pruning deletes only finished runs, never an active one, keeping those
//   that ended last; a retention count that cannot be read deletes nothing;
// - once a record's upsert has committed the save answers success; a prune
//   that fails afterwards is retried at the next save instead of being
//   reported as the save's failure (a change of the retention answers it);
// - a prune deletes in batches, each its own critical section, and the lock
//   serves callers in turn, so one waiting at a batch's end goes before the
//   next batch; then the prune returns the freed pages to the file system
//   (incremental vacuum, a file made before that is rebuilt once at open)
//   and empties the write-ahead log;
// - long reads go through a memory mapping of the file that is dropped and
//   made anew every few MiB read, so its pages do not pile up in resident
//   memory;
// - close() checkpoints everything into the database file; every call
//   after it fails with kClosed;
// - running out of memory inside a call fails that call with kOutOfMemory
//   and leaves the store usable (the rule the engine keeps too, see
//   support/out_of_memory.hpp);
// - a failure thrown out of a critical section poisons the store: every
//   later call fails with kPoisoned.
// Every call blocks its thread; callers on any thread are served one at a
// time, in the order they came. The Runner shares the store through
// std::shared_ptr.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "models/project.hpp"
#include "models/run.hpp"
#include "storage/run_summary.hpp"
#include "storage/sql_text.hpp"
#include "storage/sqlite.hpp"
#include "storage/ticket_lock.hpp"
#include "support/result.hpp"

namespace torvane::storage {

inline constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view kClosed = "The store is closed";
inline constexpr std::string_view kOutOfMemory = "Not enough memory to finish the store operation";
inline constexpr std::string_view kRetentionRange = "Keep between 50 and 5000 completed executions";
inline constexpr std::string_view kUnreadableRetention =
    "The stored retention setting is not a count of runs; choose how many runs to keep again";
inline constexpr std::uint64_t kDefaultRetention = 500;
inline constexpr std::uint64_t kMinimumRetention = 50;
inline constexpr std::uint64_t kMaximumRetention = 5000;

// A query for Storage::list. Its text is fixed at compile time, so no text
// built from input can reach the database this way.
class RunQuery {
 public:
  consteval explicit RunQuery(const char* text) : text_(text) {}
  consteval explicit RunQuery(const SqlText& text) : text_(text.chars.data(), text.size) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// How many of the newest stored runs a snapshot lists.
inline constexpr std::uint64_t kRecentRunLimit = 500;

inline constexpr SqlText kRecentRunsText =
    sql_text("SELECT data FROM runs ORDER BY started DESC LIMIT ", kRecentRunLimit);
// The newest kRecentRunLimit stored runs, newest first (the snapshot).
inline constexpr RunQuery kRecentRuns{kRecentRunsText};

// Why a save of `id` was refused: a stored row of that id cannot be read.
inline std::string unreadable_project_kept(std::string_view id, std::string_view reason) {
  return fmt::format(
      "The stored project {} cannot be read ({}), so it is kept as it is; remove it before saving a project "
      "with its id",
      id, reason);
}

// The project rows as listed: the ones read, in the order they were first
// saved, and the ones that could not be, named by their id with the
// reader's message.
struct ProjectRows {
  std::vector<models::Project> projects;
  std::vector<models::UnreadableProject> unreadable;
};

// The failure recorded for a run that start-up recovery ends "interrupted":
// the engine's classification, which the store only stores.
using InterruptedFailure = std::function<models::Failure(const models::Run&)>;

class Storage {
  struct Passkey {};

 public:
  // Opens or creates the database at `path`, creates the tables, marks runs
  // left active by an earlier process "interrupted" (with the failure
  // `interrupted_failure` gives), prunes, and returns the space a prune
  // freed but did not get to return.
  static Result<std::shared_ptr<Storage>> open(const std::filesystem::path& path,
                                               const InterruptedFailure& interrupted_failure);

  Storage(Passkey, sqlite::Connection connection);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Fails (unreadable_project_kept) when a row of its id cannot be read.
  Result<void> save_project(const models::Project& project);
  // Succeeds also when no row has that id; the project's runs stay. A row
  // that cannot be read is removed all the same.
  Result<void> remove_project(std::string_view id);
  // Every row, read with Project::parse_stored.
  Result<ProjectRows> project_rows();
  // The rows that can be read, in the order projects were first saved.
  Result<std::vector<models::Project>> projects();

  // Prunes after the save when the run is finished (or a prune is owed).
  Result<void> save_run(const models::Run& run);
  Result<std::optional<models::Run>> run(std::string_view id);
  // The runs in the order the query yields them; the first unreadable row
  // fails the whole listing.
  Result<std::vector<models::Run>> list(RunQuery query);

  // The rows of kRecentRuns as summaries, but those `skip` names (the
  // caller has newer copies): the output and the events are cut out of the
  // stored text (summary_text), so no record is parsed or written again, and
  // each summary is kept until its row is saved again, so a listing reads
  // only the rows that changed. The first listing reads the rows in passes
  // of a few MiB of text, a later one each row not kept by its id, each a
  // critical section of its own, through a memory mapping of the file. A row
  // whose text is not JSON fails it.
  Result<std::vector<RunSummary>> recent_summaries(
      const std::function<bool(std::string_view id)>& skip = nullptr);
  // The ids of the rows of kRecentRuns whose output contains `query`
  // compared without case (both lower-cased as the page does).
  Result<std::vector<std::string>> recent_with_output(std::string_view query);

  // How many finished runs to keep: kDefaultRetention while none was set;
  // an error for a failed read or a stored value that is no count.
  Result<std::uint64_t> retention();
  // 50..5000; prunes after the change and answers the prune's failure.
  Result<void> set_retention(std::uint64_t count);
  // Deletes the finished runs beyond the `retention()` that ended last (a
  // run without an end time counts from its start), then returns their
  // space. Fails, and is owed to the next save, when the count cannot be
  // read.
  Result<void> prune();
  // For test tools: `pause` is called between two batches of each prune,
  // with the lock let go, so a test can hold a prune mid-way. None unless
  // set; the app never sets it.
  void pause_between_prune_batches(std::function<void()> pause);

  // Closes the connection: the write-ahead log is copied into the database
  // file and removed, so the file alone holds everything. For a normal exit.
  void close();

 private:
  // Runs `work(connection)` under the mutex as one critical section.
  template <typename Work>
  auto locked(Work&& work) -> decltype(work(static_cast<sqlite3*>(nullptr)));

  // Reads through a memory mapping of the file, for a listing of long rows.
  class MappedReads;
  // One statement: `on` maps the file for reads, off drops the mapping and
  // the pages it held. Answers whether reads are now mapped.
  bool map_reads(bool on);

  // Nothing kept yet: summarizes and keeps the newest `count` rows in the
  // listing's order, a few statements each reading up to a mapping's window
  // of text. Rows saved or pruned between them are met by the listing's
  // own reads, row by row.
  Result<void> keep_recent_summaries(std::size_t count, MappedReads& mapped);

  Result<void> recover(const InterruptedFailure& interrupted_failure);
  void take_on_incremental_vacuum();
  // At open: returns the free pages when they are a quarter of the file or
  // more (a prune's return of them was cut short); never fails the open.
  void return_space_left_free();
  // After a prune that deleted rows; never fails the prune.
  void reclaim_space();
  // Prunes when the saved record requires it; a failure is owed to the next
  // save, never reported for the save that committed.
  void prune_after_save(bool wanted);

  TicketLock mutex_;
  // Guarded by mutex_; empty once closed.
  sqlite::Connection connection_;
  bool broken_ = false;
  bool prune_owed_ = false;
  std::function<void()> prune_pause_;
  // The summaries of the rows last listed, by id; a save drops its row's.
  std::unordered_map<std::string, std::string> summaries_;
};

}  // namespace torvane::storage
