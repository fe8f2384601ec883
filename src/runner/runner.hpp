// The execution engine object: one per process, shared by std::shared_ptr.
//
// It owns the store handle, the update callback, the table of live runs and
// the table of reviews awaiting confirmation, and the supervisor threads of
// the live runs.
//
// Locks, kept by the Runner's own member functions (here and in the
// preparation and confirmation); every caller, the supervision included,
// uses the operations below and never holds a lock of the Runner:
// - `launches_` serialises launches and project writes and is held across
//   their slow work (project read, backups, companion probe, process start,
//   saves); it may be held while a map lock or the store is taken, never
//   taken while either map lock is held;
// - `active_` and `pending_`, the map locks, are held only to look, copy
//   or change entries: no file walk, no copy of artifacts and no process
//   start happens under them, and no store write under `active_` (a live
//   run is copied under it and written outside). `pending_` may be held
//   while the store is used (a refusal, a review's cancellation), never the
//   other way, and the two are never held together;
// - the lock of `unsaved_` is a leaf (see UnsavedRuns);
// - `on_update` is called under a map lock in places, so it must return
//   quickly and never call back into the Runner;
// - a map lock whose holder threw is poisoned for good: operations answer
//   kPoisonedLock, while append, supervision and shutdown quietly do nothing.
//   Running out of memory is the exception, as in the store
//   (support/out_of_memory.hpp): it fails the one operation and leaves the
//   lock usable; so does a supervisor's failure while it changes its own
//   run's entry, which ends that run.
//
// A run is shown from exactly one place: its live entry while supervised,
// the unsaved table once it ended but the store could not take its final
// state, the store otherwise. A run's supervisor is the only writer of its
// entry after launch: it copies the run under the lock, settles and saves it
// outside, and takes the lock again only to remove the entry.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "harborwick/integration.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "reaper/run_tree.hpp"
#include "runner/guarded.hpp"
#include "runner/metrics_sampler.hpp"
#include "runner/refusal.hpp"
#include "runner/run_update.hpp"
#include "runner/secrets.hpp"
#include "runner/tables.hpp"
#include "runner/unsaved_runs.hpp"
#include "storage/run_summary.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace torvane::storage {
class Storage;
}

namespace torvane::runner {

inline constexpr std::size_t kMaxPendingReviews = 100;
inline constexpr std::string_view kRetryNextStep =
    "Resolve the reported check, then create a new attempt with Retry.";
inline constexpr std::string_view kNoLongerRunning = "Process is no longer running";
inline constexpr std::string_view kChannelClosed = "channel closed";
// How often runs whose final state the store refused are tried again while
// nothing else is saved.
inline constexpr std::chrono::seconds kUnsavedRetryPeriod{5};

// How a launch asks the companion tool to wrap an action's command; by
// default the live probe of harborwick::command_integration.
using IntegrationSource =
    std::function<std::optional<harborwick::CommandIntegration>(std::string_view command)>;

// Called as every preflight job begins, a preparation's and a
// confirmation's alike; tests make the job fail through it.
using PreflightHook = std::function<void()>;

// What the launch hands to supervision once the run's live entry is in
// `active`: the started tree (its leader leading its own process group,
// both output pipes requested), the action, the launch secrets, the
// resolved working directory and the receiving end of the run's stop
// channel.
struct Supervision {
  std::string run_id;
  models::Preset preset;
  reaper::RunTree tree;
  Secrets secrets;
  std::string cwd;
  StopReceiver stop;
};

struct ResolvedBindings;

namespace testing {
// Direct access to the tables for tests and benchmarks
// (runner/tables_test_support.hpp).
struct RunnerTables;
}

// A snapshot as it travels: runs as their summaries' JSON texts.
struct SnapshotSummary {
  std::vector<models::Project> projects;
  std::vector<storage::RunSummary> runs;
  models::HarborwickStatus harborwick;
  std::vector<models::UnreadableProject> unreadable_projects;
};

struct LoadedRun {
  models::Run run;
  std::uint64_t output_to = 0;
};

class Runner {
  struct Passkey {};

 public:
  // `inspect` samples the live runs' process groups (see MetricsSampler; a
  // benchmark hands in another way to compare).
  static std::shared_ptr<Runner> create(std::shared_ptr<storage::Storage> storage,
                                        UpdateCallback on_update,
                                        MetricsSampler::Inspect inspect = {});
  Runner(Passkey, std::shared_ptr<storage::Storage> storage, UpdateCallback on_update,
         MetricsSampler::Inspect inspect = {});
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Abandons the supervisors still running (their groups are killed, nothing
  // is saved) and joins them.
  ~Runner();

  // Saves the run, then pushes a copy. A store error is returned and nothing
  // is pushed (the caller ends the run, see end_on_error).
  Result<void> record(const models::Run& run);

  // Refuses an existing run: "failed" with a Failure of the refusal's
  // category whose summary and evidence are its message; stored, pushed and
  // returned. A refused move is returned as the error; a store error too,
  // the failed run then kept among the unsaved runs and pushed (conclude).
  Result<models::Run> refuse(models::Run run, const Refusal& refusal);

  // Stores a run that has reached its final status and pushes it (`update`
  // when given, else the run whole). When the save fails the run is kept as
  // it is among the unsaved runs: the snapshot, load and live_output answer
  // from there, and every later save of the Runner (or retry_unsaved) writes
  // it; a restart before that marks its stored row interrupted. The store's
  // error is returned.
  Result<void> conclude(const models::Run& run, const RunUpdate* update = nullptr);

  // Ends a run that an engine or store error stopped after its first save:
  // "interrupted" (an active run; a final one stays as it is), with the
  // classifier's failure whose evidence is `error`, concluded as above.
  // Answers `error`, for the caller to return.
  Result<models::Run> end_on_error(models::Run run, std::string error);

  // Writes the runs kept unsaved, oldest first, until a save fails.
  void retry_unsaved();

  // Projects, the newest stored runs with live copies merged in, newest
  // first, the companion tool's status (probed after the locks are
  // released) and the stored project rows that could not be read.
  Result<models::Snapshot> snapshot();

  // What the page's snapshot and refresh carry: the same list, each run
  // without its output and events (see RunSummary), stored rows as the
  // store wrote them.
  Result<SnapshotSummary> snapshot_summary();

  // A run whole for the page: a live run with its output and events up to
  // what has been pushed (so the next push joins on), with the stream
  // offset where that output ends; a stored run as stored, its output
  // ending at its own length. None when neither holds the id.
  Result<std::optional<LoadedRun>> load(const std::string& run_id);

  // The ids of the runs, live ones and the newest stored ones the snapshot
  // lists, whose output contains `query` compared without case.
  Result<std::vector<std::string>> search_output(std::string_view query);

  // Cancels a pending review, or asks a live run to stop (this may wait for
  // the stop slot). kNoLongerRunning when neither map holds the id,
  // kChannelClosed when the run's supervisor ended meanwhile.
  Result<void> stop(const std::string& run_id);

  // Tells every live run's reaper to end its tree (SIGKILL to the group and
  // all that descends from it); nothing is awaited, saved or pushed, and
  // the supervisors stop without recording anything. Does nothing when the
  // live-run lock is poisoned.
  void shutdown();

  // Adds one output chunk, read from `stream`, to a live run (bounded log
  // and events); pushes the run when this is its first output. Does nothing
  // for a run that is not live or when the live-run lock is poisoned.
  void append(const std::string& run_id, std::string chunk, OutputStream stream);

  // A copy of the output of a run held in memory (live, or ended and not
  // yet saved); none otherwise.
  Result<std::optional<std::string>> live_output(const std::string& run_id);

  // The pipeline (defined in their own files).
  Result<models::Run> prepare(const std::string& project_id, const std::string& preset_id,
                              std::optional<std::string> retry_of);
  Result<models::Run> confirm(const std::string& run_id, const std::string& confirmation,
                              bool warnings_accepted);

  // Project writes. A launch checks the project and registers its live
  // entry in one hold of the launch lock; these write under that lock too,
  // so a change is either seen by a launch or waits until it has finished.

  // Stores the project as given.
  Result<void> save_project(const models::Project& project);
  // Deletes the stored project unless one of its runs is live; answers
  // whether it did. The test and the deletion are one hold of the lock, so
  // no launch of the project slips in between. An unknown id is no error.
  Result<bool> remove_project(const std::string& project_id);
  // Reads the project as stored now and stores it again when `change`
  // answers true (having changed it). A project no longer stored is left
  // alone. `change` must not block or call back into the Runner.
  Result<void> update_project(const std::string& project_id,
                              const std::function<bool(models::Project&)>& change);
  // The same for every stored project, in the store's order, with one read:
  // stores each project for which `change` answers true, and stops at the
  // first store failure.
  Result<void> update_projects(const std::function<bool(models::Project&)>& change);

  // The store, for reads and for writes that no launch depends on; project
  // writes go through the operations above.
  storage::Storage& storage() const { return *storage_; }

  // Replaces the companion lookup of later launches (tests answer for the
  // tool, whose live probe never runs as root). Call before any confirm.
  void set_integration_source(IntegrationSource source) { integration_source_ = std::move(source); }

  // Replaces what later preflight jobs do first (tests throw from it).
  void set_preflight_hook(PreflightHook hook) { preflight_hook_ = std::move(hook); }

  // Supervision of a launched run.

  // Starts the two output readers and the supervisor of a launched run whose
  // Active entry is already in `active`. Answers "Missing stdout" or
  // "Missing stderr" when a pipe is missing; the run's tree is then ended
  // and the live entry removed.
  Result<void> supervise(Supervision launch);

  // Calls `change` with the run's live entry under the live-run lock and
  // pushes the run's current copy when it answers true (false when it only
  // looked, or changed nothing the page shows). Does nothing when
  // the run is not live or the lock is poisoned. `change` must not block or
  // call back into the Runner.
  void update_live(const std::string& run_id, const std::function<bool(Active&)>& change);

  // Saves a live run's current copy without pushing it; the store's error is
  // returned. The copy is taken under the live-run lock and written outside
  // it. Nothing happens when the run is not live or the lock is poisoned.
  Result<void> checkpoint(const std::string& run_id);

  // Ends a live run: copies it under the live-run lock, lets `settle` give
  // the copy its final state outside the lock, concludes it (stored, or
  // kept unsaved with its true state), then takes the entry out and pushes
  // the run a last time. Does nothing when the run is not live, the lock is
  // poisoned or `abandon` is requested (looked at under the lock, where
  // shutdown requests it, and again before the save).
  void finish_live(const std::string& run_id, const std::stop_token& abandon,
                   const std::function<void(models::Run&)>& settle);

  // Ends a live run whose supervision failed with `error`: "interrupted"
  // with the classifier's failure and `error` as its evidence, concluded,
  // its entry removed and the run pushed. Does nothing when it is not live.
  void abort_live(const std::string& run_id, const std::string& error);

  // The metrics sampler every live run's supervisor asks.
  MetricsSampler& sampler() { return sampler_; }

 private:
  friend struct testing::RunnerTables;

  // A run's live entry, found under the live-run lock; the lock stays held
  // while this is kept.
  class LiveEntry;
  // kPoisonedLock when the live-run lock is poisoned; none when the run is
  // not live.
  Result<std::optional<LiveEntry>> find_live(const std::string& run_id);

  // The steps of confirm.
  struct Approval;
  Result<Review> take_review(const std::string& run_id);
  Result<std::expected<Approval, Refusal>> check_review(Review& review,
                                                        const std::string& confirmation,
                                                        bool warnings_accepted);
  Result<models::Run> launch(Review review, Approval approval, ResolvedBindings resolved);

  // Calls on_update with the run, which carries everything.
  void notify(const models::Run& run) const;
  // Pushes a live run: what earlier pushes have not carried of it.
  void notify_live(Active& entry) const;
  void reap_finished_supervisors();

  // The launch lock, for a project write; kPoisonedLock when either it or
  // the live-run lock is poisoned.
  Result<Guarded<std::monostate>::Lock> locked_for_project_write();
  // Keeps a run whose final save failed, and has the retry timer write it.
  void keep_unsaved(const models::Run& run);
  // The retry timer's thread: while runs wait unsaved, retries every
  // kUnsavedRetryPeriod; asleep otherwise.
  void retry_until_saved(const std::stop_token& stop);
  // The end of a live run settled outside the lock: concluded, then its
  // entry taken out, then `update` pushed.
  void end_live(const models::Run& run, const RunUpdate& update);
  // Saves through the store; a success also writes the runs kept unsaved.
  Result<void> save(const models::Run& run);
  // Calls `change` with the run's live entry under the live-run lock. An
  // exception `change` throws leaves the lock usable (only this run's entry
  // was being changed) and is thrown again once the lock is let go, for the
  // supervisor's guard to end the run. Answers false when the run is not
  // live or the lock is poisoned.
  bool with_live(const std::string& run_id, const std::function<void(Active&)>& change);

  std::shared_ptr<storage::Storage> storage_;
  UpdateCallback on_update_;
  // Serialises launches and project writes (see the lock rules above).
  Guarded<std::monostate> launches_;
  // The live runs, by run id. Held for the copies of a snapshot, the kill
  // loop of shutdown, the lookup of a stop, a launch's conflict test and
  // insertion, a change or copy of a live run, and the live-run test of a
  // project's removal. Never taken while `pending_` is held.
  Guarded<ActiveMap> active_;
  // The parked reviews, by run id, at most kMaxPendingReviews. Held for the
  // expiry sweep, capacity test and insertion of a preparation, the removal
  // of a review by a confirmation and the whole cancellation of one by stop.
  // Never taken while `active_` is held.
  Guarded<PendingMap> pending_;
  // Runs that ended but whose final state the store did not take.
  UnsavedRuns unsaved_;
  IntegrationSource integration_source_ = [](std::string_view command) {
    return harborwick::command_integration(command);
  };
  PreflightHook preflight_hook_ = [] {};
  // Declared before the supervisor threads, so it outlives them.
  MetricsSampler sampler_;

  // The supervisor threads; a thread marks itself finished as its last act
  // and is joined by a later supervise() or by the destructor. A leaf lock:
  // held briefly, and no other lock is taken while it is held.
  struct SupervisorThread {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };
  std::mutex supervisors_mutex_;
  std::vector<SupervisorThread> supervisors_;

  // The retry timer of the unsaved runs, started by the first one kept;
  // declared last, so it stops before anything it uses goes. Its mutex
  // guards only the thread's start and its sleep; the table has its own.
  std::mutex retry_mutex_;
  std::condition_variable_any retry_wake_;
  std::jthread retry_thread_;
};

// The first project with that id, or none.
std::optional<models::Project> find_project(std::vector<models::Project> projects,
                                            std::string_view id);

}  // namespace torvane::runner
