/*
 * Keeps the runs being supervised in a locked map of live entries, pushes their changes to the
 * page and stores them. When the store fails, runs go to an in-memory table of unsaved runs that a
 * retry thread writes later. supervise starts two reader threads per run that feed one channel to
 * a supervisor thread; append and update_live change an entry under the map's lock and push
 * through its PushLedger. finish_live and abort_live save the run before end_live erases its entry
 * and pushes the last update. Snapshots, loads and searches merge live, unsaved and stored copies,
 * the newer copy winning, while project writes go one at a time under the launch lock.
 */
#include "runner/runner.hpp"

#include <signal.h>

#include <algorithm>
#include <exception>

#include "execution/failure.hpp"
#include "harborwick/integration.hpp"
#include "models/run_state.hpp"
#include "runner/final_state.hpp"
#include "runner/output_reader.hpp"
#include "runner/push_range.hpp"
#include "runner/supervisor.hpp"
#include "storage/storage.hpp"
#include "support/out_of_memory.hpp"
#include "support/text.hpp"

namespace torvane::runner {

// Holds the live-run lock for as long as it lives, so the iterator into the map stays valid and no
// other thread changes the entry meanwhile.
class Runner::LiveEntry {
 public:
  LiveEntry(Guarded<ActiveMap>::Lock lock, ActiveMap::iterator entry)
      : lock_(std::move(lock)), entry_(entry) {}

  Active& active() const { return entry_->second; }

 private:
  Guarded<ActiveMap>::Lock lock_;
  ActiveMap::iterator entry_;
};

// Gives an empty optional when no run has that id, and the lock is released on return. When the
// lock itself cannot be had, its error is passed on.
Result<std::optional<Runner::LiveEntry>> Runner::find_live(const std::string& run_id) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  const auto entry = (*lock)->find(run_id);
  if (entry == (*lock)->end()) return std::optional<LiveEntry>();
  return std::optional<LiveEntry>(std::in_place, std::move(*lock), entry);
}

// Construction goes through here: the Passkey is built in this scope and the Runner comes back in
// a shared_ptr.
std::shared_ptr<Runner> Runner::create(std::shared_ptr<storage::Storage> storage,
                                       UpdateCallback on_update, MetricsSampler::Inspect inspect) {
  return std::make_shared<Runner>(Passkey{}, std::move(storage), std::move(on_update),
                                  std::move(inspect));
}

Runner::Runner(Passkey, std::shared_ptr<storage::Storage> storage, UpdateCallback on_update,
               MetricsSampler::Inspect inspect)
    : storage_(std::move(storage)), on_update_(std::move(on_update)), sampler_(std::move(inspect)) {}

Runner::~Runner() {
  // The threads are taken out under the mutex and joined only as `threads` is destroyed, after the
  // mutex is released.
  std::vector<SupervisorThread> threads;
  {
    std::lock_guard lock(supervisors_mutex_);
    threads = std::move(supervisors_);
  }
  for (auto& supervisor : threads) supervisor.thread.request_stop();
  // The jthreads join as `threads` goes.
}

// A RunUpdate holding only the run leaves new_output, output_from and new_events at zero, so the
// whole output and every event travel.
void Runner::notify(const models::Run& run) const {
  if (on_update_) on_update_(RunUpdate{run});
}

// Called under the live-run lock. The ledger records what this push carried even when there is no
// callback, so the next push starts where this one ended.
void Runner::notify_live(Active& entry) const {
  const models::Run run = entry.current();
  const RunUpdate update = entry.pushes.next(entry.output, run, PushLedger::Clock::now());
  if (on_update_) on_update_(update);
}

// A save that works means the store is writable, so the runs waiting in the unsaved table are
// written after it.
Result<void> Runner::save(const models::Run& run) {
  if (auto saved = storage_->save_run(run); !saved) return saved;
  retry_unsaved();
  return {};
}

void Runner::keep_unsaved(const models::Run& run) {
  unsaved_.keep(run);
  {
    std::lock_guard lock(retry_mutex_);
    // The retry thread starts with the first unsaved run and stays; later calls only wake it.
    if (!retry_thread_.joinable()) {
      retry_thread_ = std::jthread([this](std::stop_token stop) { retry_until_saved(stop); });
    }
  }
  retry_wake_.notify_all();
}

void Runner::retry_until_saved(const std::stop_token& stop) {
  std::unique_lock lock(retry_mutex_);
  while (!stop.stop_requested()) {
    // Asleep while nothing waits to be written; every few seconds otherwise.
    if (!unsaved_.empty()) {
      // The predicate never holds, so this wait ends only after kUnsavedRetryPeriod or on a stop;
      // a wake from keep_unsaved does not cut it short.
      retry_wake_.wait_for(lock, stop, kUnsavedRetryPeriod, [] { return false; });
    } else {
      retry_wake_.wait(lock, stop, [&] { return !unsaved_.empty(); });
      continue;
    }
    if (stop.stop_requested()) return;
    // Unlocked while the store is written, so keep_unsaved can take the mutex and start or wake
    // the thread meanwhile.
    lock.unlock();
    retry_unsaved();
    lock.lock();
  }
}

void Runner::retry_unsaved() {
  // Each run is written before it is dropped from the table: a snapshot
  // meanwhile finds it in one place or both.
  while (auto next = unsaved_.oldest()) {
    // Oldest first; the first failed save ends the pass and leaves the rest for the next try.
    if (!storage_->save_run(*next)) return;
    unsaved_.drop(next->id);
  }
}

// The push goes out even when the save fails; the run is then kept unsaved and retried. A non-null
// `update` replaces the whole-run push. The save's result is still returned.
Result<void> Runner::conclude(const models::Run& run, const RunUpdate* update) {
  auto saved = save(run);
  if (!saved) keep_unsaved(run);
  if (update != nullptr) {
    if (on_update_) on_update_(*update);
  } else {
    notify(run);
  }
  return saved;
}

// The run is concluded as well as it can be, and the save's outcome is ignored: the caller gets
// `error`.
Result<models::Run> Runner::end_on_error(models::Run run, std::string error) {
  interrupt(run, error);
  (void)conclude(run);
  return fail(std::move(error));
}

// Unlike conclude, a failed save here keeps nothing and pushes nothing; the error goes to the
// caller.
Result<void> Runner::record(const models::Run& run) {
  if (auto saved = save(run); !saved) return saved;
  notify(run);
  return {};
}

// A run that may not move to failed is left unrecorded and the transition's error is returned. The
// refusal's message fills both message fields of the failure.
Result<models::Run> Runner::refuse(models::Run run, const Refusal& refusal) {
  if (auto moved = run.transition(models::RunStatus::kFailed); !moved) return pass_on(moved);
  run.details.failure = models::Failure{refusal.category, refusal.message, refusal.message,
                                        std::string(kRetryNextStep)};
  if (auto concluded = conclude(run); !concluded) return pass_on(concluded);
  return run;
}

Result<models::Snapshot> Runner::snapshot() {
  models::Snapshot snapshot;
  auto projects = storage_->project_rows();
  if (!projects) return pass_on(projects);
  snapshot.projects = std::move(projects->projects);
  snapshot.unreadable_projects = std::move(projects->unreadable);
  // The runs held in memory are copied first, live ones before unsaved
  // ones: a run that ends meanwhile goes from the first place to the second
  // (or to the store), so it is met at least once, and the copy taken later
  // is the newer.
  auto live = active_.with([](const ActiveMap& active) -> Result<std::vector<models::Run>> {
    std::vector<models::Run> copies;
    copies.reserve(active.size());
    for (const auto& [id, entry] : active) copies.push_back(entry.current());
    return copies;
  });
  if (!live) return pass_on(live);
  std::vector<models::Run> held = std::move(*live);
  // A run in both places takes the unsaved copy, read later and so the newer one; unsaved runs no
  // longer live are added.
  for (models::Run& run : unsaved_.all()) {
    const auto live = std::ranges::find(held, run.id, &models::Run::id);
    if (live != held.end()) *live = std::move(run);
    else held.push_back(std::move(run));
  }
  auto runs = storage_->list(storage::kRecentRuns);
  if (!runs) return pass_on(runs);
  snapshot.runs = std::move(*runs);
  std::vector<models::Run> unstored;
  // Held copies replace their stored rows, being at least as new. Those missing from the stored
  // list are appended below.
  for (models::Run& run : held) {
    const auto stored = std::ranges::find(snapshot.runs, run.id, &models::Run::id);
    if (stored != snapshot.runs.end()) {
      *stored = std::move(run);
    } else {
      unstored.push_back(std::move(run));
    }
  }
  // A run's move may throw, so vector growth would copy every stored run,
  // long outputs and all: the merged list is built by moving instead.
  if (!unstored.empty()) {
    std::vector<models::Run> merged;
    merged.reserve(snapshot.runs.size() + unstored.size());
    for (models::Run& run : snapshot.runs) merged.push_back(std::move(run));
    for (models::Run& run : unstored) merged.push_back(std::move(run));
    snapshot.runs = std::move(merged);
  }
  // Newest start first; stable, so runs with the same start keep the order built above.
  std::ranges::stable_sort(snapshot.runs, std::ranges::greater{}, &models::Run::started_at);
  snapshot.harborwick = harborwick::status();
  return snapshot;
}

Result<SnapshotSummary> Runner::snapshot_summary() {
  SnapshotSummary snapshot;
  auto projects = storage_->project_rows();
  if (!projects) return pass_on(projects);
  snapshot.projects = std::move(projects->projects);
  snapshot.unreadable_projects = std::move(projects->unreadable);
  // The runs held in memory are summarized first, live ones before unsaved
  // ones, and their stored rows are not read: a run that ends meanwhile
  // goes from the first place to the second or to the store, so it is met
  // at least once, and a copy taken later replaces an earlier one.
  std::unordered_map<std::string, std::size_t> held_at;
  std::vector<storage::RunSummary> held;
  auto copied = active_.with([&](const ActiveMap& active) -> Result<void> {
    held.reserve(active.size());
    for (const auto& [id, entry] : active) {
      // held_at gives each id its place in `held`, so an unsaved copy replaces the live one
      // instead of adding a second row.
      held_at.emplace(id, held.size());
      held.push_back(storage::summary_of(entry.run));
    }
    return {};
  });
  if (!copied) return pass_on(copied);
  for (const models::Run& run : unsaved_.all()) {
    const auto [at, added] = held_at.emplace(run.id, held.size());
    if (added) held.push_back(storage::summary_of(run));
    else held[at->second] = storage::summary_of(run);
  }
  // Stored rows of runs held in memory are left out, so each run appears once, from its in-memory
  // summary.
  auto runs = storage_->recent_summaries([&](std::string_view id) { return held_at.contains(std::string(id)); });
  if (!runs) return pass_on(runs);
  snapshot.runs = std::move(*runs);
  for (storage::RunSummary& summary : held) snapshot.runs.push_back(std::move(summary));
  std::ranges::stable_sort(snapshot.runs, std::ranges::greater{}, &storage::RunSummary::started_at);
  snapshot.harborwick = harborwick::status();
  return snapshot;
}

// A live run answers only what was pushed, with the stream offset where that ends, so the page can
// join the next push. An unsaved or stored run answers its whole output, ending at its length.
// When no place has the run, the answer is an empty optional.
Result<std::optional<LoadedRun>> Runner::load(const std::string& run_id) {
  auto live = active_.with([&](const ActiveMap& active) -> Result<std::optional<LoadedRun>> {
    const auto entry = active.find(run_id);
    if (entry == active.end()) return std::optional<LoadedRun>();
    auto [run, output_to] = entry->second.as_pushed();
    return std::optional<LoadedRun>(LoadedRun{std::move(run), output_to});
  });
  if (!live || *live) return live;
  if (auto unsaved = unsaved_.find(run_id)) {
    const std::uint64_t output_to = unsaved->output.size();
    return std::optional<LoadedRun>(LoadedRun{std::move(*unsaved), output_to});
  }
  auto stored = storage_->run(run_id);
  if (!stored) return pass_on(stored);
  if (!*stored) return std::optional<LoadedRun>();
  const std::uint64_t output_to = (*stored)->output.size();
  return std::optional<LoadedRun>(LoadedRun{std::move(**stored), output_to});
}

// The store lists the recent runs whose output matches. Copies held in memory override that list:
// a run whose live or unsaved output matches is added, and one whose output does not is removed.
Result<std::vector<std::string>> Runner::search_output(std::string_view query) {
  auto found = storage_->recent_with_output(query);
  if (!found) return pass_on(found);
  const std::string needle = support::to_lower(query);
  const auto decide = [&](const std::string& id, std::string_view output) {
    const bool listed = std::ranges::find(*found, id) != found->end();
    const bool matches = support::contains_lowered(output, needle);
    if (matches && !listed) found->push_back(id);
    if (!matches && listed) std::erase(*found, id);
  };
  // A live run's stored checkpoint lags behind its log: the log decides.
  auto looked = active_.with([&](const ActiveMap& active) -> Result<void> {
    for (const auto& [id, entry] : active) decide(id, entry.output.text());
    return {};
  });
  if (!looked) return pass_on(looked);
  for (const models::Run& run : unsaved_.all()) decide(run.id, run.output);
  return found;
}

// A run still pending review is cancelled and concluded here, under the pending lock. A live run
// is sent a stop request; its sender is copied under the live-run lock and used after that lock is
// released.
Result<void> Runner::stop(const std::string& run_id) {
  {
    auto lock = pending_.lock();
    if (!lock) return pass_on(lock);
    auto review = (*lock)->extract(run_id);
    if (review) {
      models::Run& run = review.mapped().run;
      if (auto moved = run.transition(models::RunStatus::kCancelled); !moved) return moved;
      run.details.failure = execution::failure(run);
      return conclude(run);
    }
  }
  StopSender sender;
  {
    auto live = find_live(run_id);
    if (!live) return pass_on(live);
    if (!*live) return fail(kNoLongerRunning);
    sender = (*live)->active().stop;
  }
  if (!sender.send(StopRequest{})) return fail(kChannelClosed);
  return {};
}

// Nothing is done when the live-run lock is poisoned.
void Runner::shutdown() {
  auto lock = active_.lock_unless_poisoned();
  if (!lock) return;
  // Supervisors are told first and find out under this lock, so none of them
  // records the runs killed below.
  {
    std::lock_guard supervisors(supervisors_mutex_);
    for (auto& supervisor : supervisors_) supervisor.thread.request_stop();
  }
  // Each live run's process tree is told to end. The supervisors, already asked to stop, do not
  // record these runs.
  for (const auto& [id, entry] : **lock) {
    if (entry.tree) entry.tree->send(reaper::kEnd);
  }
}

// Returns false when the run is not live or the lock fails. An exception from `change` is held and
// rethrown only after the entry and its lock are gone.
bool Runner::with_live(const std::string& run_id, const std::function<void(Active&)>& change) {
  std::exception_ptr failure;
  {
    auto live = find_live(run_id);
    if (!live || !*live) return false;
    try {
      change((*live)->active());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

// A true return from the tail's append marks the log truncated. Each chunk bumps the revision and
// counts as one event for the ledger. Only a run's first output is pushed from here.
void Runner::append(const std::string& run_id, std::string chunk, OutputStream stream) {
  with_live(run_id, [&](Active& entry) {
    const bool first_output = entry.output.empty();
    if (entry.output.append(chunk)) entry.run.details.log_truncated = true;
    ++entry.run.details.revision;
    entry.pushes.event_added();
    entry.events.add(entry.run.details.output_events,
                     models::OutputEvent{models::now(), std::string(stream_name(stream)), std::move(chunk)});
    if (first_output) notify_live(entry);
  });
}

// Live text first, then the unsaved copy. A run found in neither gives an empty optional, and the
// store is not read.
Result<std::optional<std::string>> Runner::live_output(const std::string& run_id) {
  auto live = active_.with([&](const ActiveMap& active) -> Result<std::optional<std::string>> {
    const auto entry = active.find(run_id);
    if (entry == active.end()) return std::optional<std::string>();
    return std::optional<std::string>(entry->second.output.text());
  });
  if (!live || *live) return live;
  if (auto unsaved = unsaved_.find(run_id)) return std::optional<std::string>(std::move(unsaved->output));
  return std::optional<std::string>();
}

// The caller holds the returned lock through its whole write, so project writes and launches go
// one at a time.
Result<Guarded<std::monostate>::Lock> Runner::locked_for_project_write() {
  auto lock = launches_.lock();
  if (!lock) return lock;
  // A poisoned live-run lock refuses project writes as before, when they
  // were made under it.
  if (active_.poisoned()) return fail(kPoisonedLock);
  return lock;
}

Result<void> Runner::save_project(const models::Project& project) {
  auto lock = locked_for_project_write();
  if (!lock) return pass_on(lock);
  if (auto saved = storage_->save_project(project); !saved) return saved;
  retry_unsaved();
  return {};
}

Result<bool> Runner::remove_project(const std::string& project_id) {
  // No launch can slip in between the test and the deletion: launches wait
  // for this lock.
  auto lock = locked_for_project_write();
  if (!lock) return pass_on(lock);
  {
    auto active = active_.lock();
    if (!active) return pass_on(active);
    // Checked under the live-run lock, which is released before the store is written. Any live run
    // of the project gives false, and nothing is removed.
    const bool live = std::ranges::any_of(
        **active, [&](const auto& entry) { return entry.second.run.project_id == project_id; });
    if (live) return false;
  }
  if (auto removed = storage_->remove_project(project_id); !removed) return pass_on(removed);
  return true;
}

// A missing project, or a change that returns false, saves nothing and still succeeds.
Result<void> Runner::update_project(const std::string& project_id,
                                    const std::function<bool(models::Project&)>& change) {
  auto lock = locked_for_project_write();
  if (!lock) return pass_on(lock);
  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  auto project = find_project(std::move(*projects), project_id);
  if (!project || !change(*project)) return {};
  if (auto saved = storage_->save_project(*project); !saved) return saved;
  retry_unsaved();
  return {};
}

// Stops at the first failed save; the projects saved before it stay saved.
Result<void> Runner::update_projects(const std::function<bool(models::Project&)>& change) {
  auto lock = locked_for_project_write();
  if (!lock) return pass_on(lock);
  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  bool saved_any = false;
  for (models::Project& project : *projects) {
    if (!change(project)) continue;
    if (auto saved = storage_->save_project(project); !saved) return saved;
    saved_any = true;
  }
  if (saved_any) retry_unsaved();
  return {};
}

// `change` returns whether the entry should be pushed.
void Runner::update_live(const std::string& run_id, const std::function<bool(Active&)>& change) {
  with_live(run_id, [&](Active& entry) {
    if (change(entry)) notify_live(entry);
  });
}

// The copy is taken under the lock and saved outside it. A run no longer live succeeds with
// nothing saved. A failed save is returned, not kept unsaved.
Result<void> Runner::checkpoint(const std::string& run_id) {
  std::optional<models::Run> copy;
  with_live(run_id, [&](Active& entry) { copy = entry.current(); });
  if (!copy) return {};
  return save(*copy);
}

// `abandon` is checked under the lock and again after settling, so a Runner that is going neither
// ends the entry nor pushes. `settle` works on a copy, outside the lock.
void Runner::finish_live(const std::string& run_id, const std::stop_token& abandon,
                         const std::function<void(models::Run&)>& settle) {
  std::optional<models::Run> run;
  PushLedger::Last lacking;
  // The supervisor is the entry's only writer from here on: the copy stays
  // the run's current state while it is settled and saved outside the lock.
  with_live(run_id, [&](Active& entry) {
    if (abandon.stop_requested()) return;
    run = entry.current();
    // What the page lacks of the output, taken while the entry is there.
    lacking = entry.pushes.last(entry.output, *run, PushLedger::Clock::now());
  });
  if (!run) return;
  settle(*run);
  if (abandon.stop_requested()) return;
  end_live(*run, lacking.of(*run));
}

void Runner::end_live(const models::Run& run, const RunUpdate& update) {
  // Stored (or kept unsaved) before the entry goes, so that a snapshot
  // meanwhile meets the run in one of its places; pushed after.
  if (!save(run)) keep_unsaved(run);
  {
    auto live = active_.lock_unless_poisoned();
    // The entry stays in the map when the lock is poisoned; the update is pushed all the same.
    if (live) (*live)->erase(run.id);
  }
  if (on_update_) on_update_(update);
}

// The copy is taken and the lock released before interrupt and end_live, which locks again to
// erase the entry. The last push carries the whole run.
void Runner::abort_live(const std::string& run_id, const std::string& error) {
  std::optional<models::Run> run;
  {
    auto live = active_.lock_unless_poisoned();
    if (!live) return;
    const auto entry = (*live)->find(run_id);
    if (entry == (*live)->end()) return;
    run = entry->second.current();
  }
  interrupt(*run, error);
  end_live(*run, RunUpdate{*run});
}

void Runner::reap_finished_supervisors() {
  std::vector<SupervisorThread> finished;
  {
    std::lock_guard lock(supervisors_mutex_);
    // Unfinished supervisors are partitioned to the front. The finished ones behind them are moved
    // out and erased.
    auto done = std::ranges::partition(supervisors_, [](const SupervisorThread& supervisor) {
      return !supervisor.finished->load();
    });
    std::ranges::move(done, std::back_inserter(finished));
    supervisors_.erase(done.begin(), done.end());
  }
  // Joined outside the lock; each has already passed its last statement.
}

Result<void> Runner::supervise(Supervision launch) {
  reap_finished_supervisors();
  support::UniqueFd out = launch.tree.take_stdout();
  support::UniqueFd err = launch.tree.take_stderr();
  // Without both pipes, the tree is ended and the run is aborted.
  if (!out || !err) {
    launch.tree = reaper::RunTree();  // ends the tree and reaps the reaper
    const std::string error = !out ? "Missing stdout" : "Missing stderr";
    abort_live(launch.run_id, error);
    return fail(error);
  }

  auto wakeup = std::make_shared<support::Wakeup>();
  auto [sender, receiver] = support::make_channel<OutputMessage>(kOutputChannelCapacity, wakeup);
  // Each reader's last message is a ReaderEnd with its outcome, an exception from stream included,
  // so the supervisor learns how each pipe ended.
  auto reader = [](support::UniqueFd pipe, Secrets secrets, OutputSender channel, bool is_stderr) {
    return std::jthread([pipe = std::move(pipe), secrets = std::move(secrets),
                         channel = std::move(channel), is_stderr](std::stop_token stop) mutable {
      Result<void> outcome;
      try {
        outcome = stream(std::move(pipe), std::move(secrets), channel, is_stderr, stop);
      } catch (const std::exception& error) {
        outcome = fail(error.what());
      }
      channel.send(ReaderEnd{std::move(outcome)});
    });
  };
  SupervisorInputs inputs{std::move(launch), std::move(receiver), {}, wakeup};
  // Each reader gets its own copy of the secrets and of the sender.
  inputs.readers[0] = reader(std::move(out), inputs.launch.secrets, sender, false);
  inputs.readers[1] = reader(std::move(err), inputs.launch.secrets, sender, true);
  // The local sender is dropped, so only the readers hold the sending side of the channel.
  sender.reset();

  auto finished = std::make_shared<std::atomic<bool>>(false);
  // `finished` is set as the thread's last step, after any abort. A later call to
  // reap_finished_supervisors then joins the thread.
  std::jthread thread([this, inputs = std::move(inputs), finished](std::stop_token abandon) mutable {
    const std::string run_id = inputs.launch.run_id;
    try {
      supervise_run(*this, std::move(inputs), abandon);
    } catch (...) {
      // The tree was ended and the readers stopped on the way out; the run
      // ends "interrupted" with what went wrong, unless the Runner is going.
      if (!abandon.stop_requested()) {
        try {
          abort_live(run_id, support::failure_text(std::current_exception()));
        } catch (...) {
          // Nothing may cross the thread's top; the store's start-up
          // recovery ends the run should even this fail.
        }
      }
    }
    finished->store(true);
  });
  std::lock_guard lock(supervisors_mutex_);
  supervisors_.push_back({std::move(finished), std::move(thread)});
  return {};
}

// Takes the list by value and moves the match out; std::nullopt when no project has that id.
std::optional<models::Project> find_project(std::vector<models::Project> projects,
                                            std::string_view id) {
  const auto found = std::ranges::find(projects, id, &models::Project::id);
  if (found == projects.end()) return std::nullopt;
  return std::move(*found);
}

}  // namespace torvane::runner
