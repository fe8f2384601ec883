// The execution engine object: one per process, shared by std::shared_ptr.
//
// It owns the store handle, the update callback, the table of live runs and
// the table of reviews awaiting confirmation, and the supervisor threads of
// the live runs.
//
// Lock rules, kept by every operation here and by the pipeline built on it:
// - `active` and `pending` are never held together;
// - a map lock may be held while the store is used, never the other way;
// - `on_update` is called under a map lock in places, so it must return
//   quickly and never call back into the Runner;
// - a map lock whose holder threw is poisoned for good: operations answer
//   kPoisonedLock, while append, supervision and shutdown quietly do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "harborwick/integration.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/refusal.hpp"
#include "runner/guarded.hpp"
#include "runner/metrics_sampler.hpp"
#include "runner/output_log.hpp"
#include "runner/secrets.hpp"
#include "support/channel.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace torvane::storage {
class Storage;
}

namespace torvane::runner {

inline constexpr std::size_t kMaxPendingReviews = 100;
inline constexpr std::uint64_t kReviewValidityMs = 300000;
inline constexpr std::string_view kRetryNextStep =
    "Resolve the reported check, then create a new attempt with Retry.";
inline constexpr std::string_view kNoLongerRunning = "Process is no longer running";
inline constexpr std::string_view kChannelClosed = "channel closed";

// The one message of a run's stop channel.
struct StopRequest {};
using StopSender = support::Sender<StopRequest>;
using StopReceiver = support::Receiver<StopRequest>;

// A run's stop channel: one slot, so a second stop waits for the first to be
// taken by the supervisor.
std::pair<StopSender, StopReceiver> make_stop_channel();

// The live entry of a launched run.
//
// While the run is live its output is kept in `output` (a bounded tail that
// does not copy itself per chunk) and `run.output` stays empty; `current()`
// gives the complete run. Everything else of the run is in `run`.
struct Active {
  Active(models::Run run, std::string concurrency, StopSender stop);

  models::Run run;
  std::string concurrency;  // the action's concurrency class at launch
  StopSender stop;
  OutputTail output;
  EventWindow events;

  models::Run current() const;
};

// A prepared run awaiting confirmation, with independent copies of the project
// and the action it was reviewed against.
struct Review {
  models::Run run;
  models::Project project;
  models::Preset preset;
};

using ActiveMap = std::unordered_map<std::string, Active>;
using PendingMap = std::unordered_map<std::string, Review>;
using UpdateCallback = std::function<void(const models::Run&)>;
// How a launch asks the companion tool to wrap an action's command; by
// default the live probe of harborwick::command_integration.
using IntegrationSource =
    std::function<std::optional<harborwick::CommandIntegration>(std::string_view command)>;

// What the launch hands to supervision once the run's live entry is in
// `active`: the spawned child (leading its own process group, both output
// pipes requested), the action, the launch secrets, the resolved working
// directory and the receiving end of the run's stop channel.
struct Supervision {
  std::string run_id;
  models::Preset preset;
  support::Child child;
  Secrets secrets;
  std::string cwd;
  StopReceiver stop;
};

class Runner {
  struct Passkey {};

 public:
  static std::shared_ptr<Runner> create(std::shared_ptr<storage::Storage> storage,
                                        UpdateCallback on_update);
  Runner(Passkey, std::shared_ptr<storage::Storage> storage, UpdateCallback on_update);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Abandons the supervisors still running (their groups are killed, nothing
  // is saved) and joins them.
  ~Runner();

  // Saves the run, then pushes a copy. A store error is returned and nothing
  // is pushed.
  Result<void> record(const models::Run& run);

  // Refuses an existing run: "failed" with a Failure of the refusal's
  // category whose summary and evidence are its message; stored, pushed and
  // returned. A refused move or a store error is returned as the error
  // (nothing pushed).
  Result<models::Run> refuse(models::Run run, const Refusal& refusal);

  // Projects, the newest stored runs with live copies merged in, newest
  // first, and the companion tool's status (probed after the locks are
  // released).
  Result<models::Snapshot> snapshot();

  // Cancels a pending review, or asks a live run to stop (this may wait for
  // the stop slot). kNoLongerRunning when neither map holds the id,
  // kChannelClosed when the run's supervisor ended meanwhile.
  Result<void> stop(const std::string& run_id);

  // SIGKILL to every live run's process group; nothing is awaited, saved or
  // pushed, and the supervisors stop without recording anything. Does
  // nothing when the live-run lock is poisoned.
  void shutdown();

  // Adds one output chunk to a live run (bounded log and events); pushes the
  // run when this is its first output. Does nothing for a run that is not
  // live or when the live-run lock is poisoned.
  void append(const std::string& run_id, std::string chunk);

  // Starts the two output readers and the supervisor of a launched run whose
  // Active entry is already in `active`. Answers "Missing stdout" or
  // "Missing stderr" when a pipe is missing; the child's group is then killed
  // and the live entry removed.
  Result<void> supervise(Supervision launch);

  // The pipeline (defined in their own files).
  Result<models::Run> prepare(const std::string& project_id, const std::string& preset_id,
                              std::optional<std::string> retry_of);
  Result<models::Run> confirm(const std::string& run_id, const std::string& confirmation,
                              bool warnings_accepted);

  // Replaces the companion lookup of later launches (tests answer for the
  // tool, whose live probe never runs as root). Call before any confirm.
  void set_integration_source(IntegrationSource source) { integration_source_ = std::move(source); }

  storage::Storage& storage() const { return *storage_; }
  // Calls on_update with the run.
  void notify(const models::Run& run) const;

  Guarded<ActiveMap>& active() { return active_; }
  Guarded<PendingMap>& pending() { return pending_; }
  // The metrics sampler every live run's supervisor asks.
  MetricsSampler& sampler() { return sampler_; }

 private:
  void reap_finished_supervisors();

  std::shared_ptr<storage::Storage> storage_;
  UpdateCallback on_update_;
  Guarded<ActiveMap> active_;
  Guarded<PendingMap> pending_;
  IntegrationSource integration_source_ = [](std::string_view command) {
    return harborwick::command_integration(command);
  };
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
};

// The first project with that id, or none.
std::optional<models::Project> find_project(std::vector<models::Project> projects,
                                            std::string_view id);

// The ids of the reviews older than kReviewValidityMs (by the run's
// startedAt); the caller holds the `pending` lock and removes them.
std::vector<std::string> expired_reviews(const PendingMap& pending);

}  // namespace torvane::runner
