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
#include "support/text.hpp"

namespace torvane::runner {

class Runner::LiveEntry {
 public:
  LiveEntry(Guarded<ActiveMap>::Lock lock, ActiveMap::iterator entry)
      : lock_(std::move(lock)), entry_(entry) {}

  Active& active() const { return entry_->second; }

  // Takes the entry out of the table; the lock stays held.
  void remove() { lock_->erase(entry_); }

 private:
  Guarded<ActiveMap>::Lock lock_;
  ActiveMap::iterator entry_;
};

Result<std::optional<Runner::LiveEntry>> Runner::find_live(const std::string& run_id) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  const auto entry = (*lock)->find(run_id);
  if (entry == (*lock)->end()) return std::optional<LiveEntry>();
  return std::optional<LiveEntry>(std::in_place, std::move(*lock), entry);
}

std::shared_ptr<Runner> Runner::create(std::shared_ptr<storage::Storage> storage,
                                       UpdateCallback on_update, MetricsSampler::Inspect inspect) {
  return std::make_shared<Runner>(Passkey{}, std::move(storage), std::move(on_update),
                                  std::move(inspect));
}

Runner::Runner(Passkey, std::shared_ptr<storage::Storage> storage, UpdateCallback on_update,
               MetricsSampler::Inspect inspect)
    : storage_(std::move(storage)), on_update_(std::move(on_update)), sampler_(std::move(inspect)) {}

Runner::~Runner() {
  std::vector<SupervisorThread> threads;
  {
    std::lock_guard lock(supervisors_mutex_);
    threads = std::move(supervisors_);
  }
  for (auto& supervisor : threads) supervisor.thread.request_stop();
  // The jthreads join as `threads` goes.
}

void Runner::notify(const models::Run& run) const {
  if (on_update_) on_update_(RunUpdate{run});
}

namespace {

// A push that skipped carries only the newest of the events the page was
// not sent: the drawer lists the last 50 and shows 200 characters of each,
// while a flood's events are whole 8 KiB chunks.
constexpr std::size_t kSkippedEvents = 50;
constexpr std::size_t kSkippedEventBytes = 16384;
// After a flood the page holds the tail's newest part; once no push has
// skipped for this long it is sent the whole tail. A printer that only
// pauses (or a supervisor that fell behind for a moment) does not bring
// a whole megabyte between two floods.
constexpr auto kCalmBeforeWhole = std::chrono::seconds(1);

}  // namespace

RunUpdate Runner::unsent(Active& entry, const models::Run& run, PushKind kind) {
  const std::string_view text = entry.output.text();
  const std::uint64_t end = entry.output.end();
  const std::uint64_t start = end - text.size();
  const auto now = std::chrono::steady_clock::now();
  // The page holds only the tail's newest part since a push skipped.
  const bool partial = entry.held_from > start;
  PushRange range = push_range(text, end, entry.pushed_to, PushShape::kNewestLines);
  // The last push stays small too, so that the end of a flood shows at
  // once: the page loads a finished run whole when it holds only its part.
  if (kind == PushKind::kLive && partial && !range.skipped && now - entry.skipped_at >= kCalmBeforeWhole) {
    range = push_range(text, end, entry.pushed_to, PushShape::kWholeTail);
  }
  if (range.skipped) {
    entry.held_from = range.from;
    entry.skipped_at = now;
  }
  if (range.offset == 0) entry.held_from = start;

  const std::size_t events = run.details.output_events.size();
  std::size_t unsent_events =
      static_cast<std::size_t>(std::min<std::uint64_t>(entry.events_added - entry.events_pushed, events));
  // A push of the whole tail stands on its own on the page: all the events
  // go with it.
  if (range.offset == 0) unsent_events = events;
  if (range.skipped) {
    std::size_t kept = 0;
    std::size_t bytes = 0;
    while (kept < std::min(unsent_events, kSkippedEvents)) {
      bytes += run.details.output_events[events - 1 - kept].text.size();
      if (kept > 0 && bytes > kSkippedEventBytes) break;
      ++kept;
    }
    unsent_events = kept;
  }
  entry.pushed_to = end;
  entry.events_pushed = entry.events_added;
  return RunUpdate{run, range.offset, range.from, events - unsent_events, range.skipped, range.lines_before};
}

void Runner::notify_live(Active& entry) const {
  const models::Run run = entry.current();
  const RunUpdate update = unsent(entry, run, PushKind::kLive);
  if (on_update_) on_update_(update);
}

Result<void> Runner::record(const models::Run& run) {
  if (auto saved = storage_->save_run(run); !saved) return saved;
  notify(run);
  return {};
}

Result<models::Run> Runner::refuse(models::Run run, const Refusal& refusal) {
  if (auto moved = run.transition(models::RunStatus::kFailed); !moved) return pass_on(moved);
  run.details.failure = models::Failure{refusal.category, refusal.message, refusal.message,
                                        std::string(kRetryNextStep)};
  if (auto saved = storage_->save_run(run); !saved) return pass_on(saved);
  notify(run);
  return run;
}

Result<models::Snapshot> Runner::snapshot() {
  models::Snapshot snapshot;
  auto projects = storage_->project_rows();
  if (!projects) return pass_on(projects);
  snapshot.projects = std::move(projects->projects);
  snapshot.unreadable_projects = std::move(projects->unreadable);
  auto runs = storage_->list(storage::kRecentRuns);
  if (!runs) return pass_on(runs);
  snapshot.runs = std::move(*runs);
  std::vector<models::Run> unstored;
  {
    auto lock = active_.lock();
    if (!lock) return pass_on(lock);
    unstored.reserve((*lock)->size());
    for (const auto& [id, entry] : **lock) {
      const auto stored = std::ranges::find(snapshot.runs, id, &models::Run::id);
      if (stored != snapshot.runs.end()) {
        *stored = entry.current();
      } else {
        unstored.push_back(entry.current());
      }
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
  {
    // Held across the listing, so a run that ends meanwhile is either live
    // here or stored there; the store's rows of live runs are not read.
    auto lock = active_.lock();
    if (!lock) return pass_on(lock);
    const ActiveMap& live = **lock;
    auto runs = storage_->recent_summaries([&](std::string_view id) { return live.contains(std::string(id)); });
    if (!runs) return pass_on(runs);
    snapshot.runs = std::move(*runs);
    for (const auto& [id, entry] : live) snapshot.runs.push_back(storage::summary_of(entry.run));
  }
  std::ranges::stable_sort(snapshot.runs, std::ranges::greater{}, &storage::RunSummary::started_at);
  snapshot.harborwick = harborwick::status();
  return snapshot;
}

Result<std::optional<LoadedRun>> Runner::load(const std::string& run_id) {
  {
    auto live = find_live(run_id);
    if (!live) return pass_on(live);
    if (*live) {
      auto [run, output_to] = (*live)->active().as_pushed();
      return std::optional<LoadedRun>(LoadedRun{std::move(run), output_to});
    }
  }
  auto stored = storage_->run(run_id);
  if (!stored) return pass_on(stored);
  if (!*stored) return std::optional<LoadedRun>();
  const std::uint64_t output_to = (*stored)->output.size();
  return std::optional<LoadedRun>(LoadedRun{std::move(**stored), output_to});
}

Result<std::vector<std::string>> Runner::search_output(std::string_view query) {
  auto found = storage_->recent_with_output(query);
  if (!found) return pass_on(found);
  const std::string needle = support::to_lower(query);
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  for (const auto& [id, entry] : **lock) {
    const bool listed = std::ranges::find(*found, id) != found->end();
    // A live run's stored checkpoint lags behind its log: the log decides.
    const bool matches = support::contains_lowered(entry.output.text(), needle);
    if (matches && !listed) found->push_back(id);
    if (!matches && listed) std::erase(*found, id);
  }
  return found;
}

Result<void> Runner::stop(const std::string& run_id) {
  {
    auto lock = pending_.lock();
    if (!lock) return pass_on(lock);
    auto review = (*lock)->extract(run_id);
    if (review) {
      models::Run& run = review.mapped().run;
      if (auto moved = run.transition(models::RunStatus::kCancelled); !moved) return moved;
      run.details.failure = execution::failure(run);
      if (auto saved = storage_->save_run(run); !saved) return saved;
      notify(run);
      return {};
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

void Runner::shutdown() {
  auto lock = active_.lock_unless_poisoned();
  if (!lock) return;
  // Supervisors are told first and find out under this lock, so none of them
  // records the runs killed below.
  {
    std::lock_guard supervisors(supervisors_mutex_);
    for (auto& supervisor : supervisors_) supervisor.thread.request_stop();
  }
  for (const auto& [id, entry] : **lock) {
    if (entry.tree) entry.tree->send(reaper::kEnd);
  }
}

void Runner::append(const std::string& run_id, std::string chunk, OutputStream stream) {
  auto live = find_live(run_id);
  if (!live || !*live) return;
  Active& entry = (*live)->active();
  const bool first_output = entry.output.empty();
  if (entry.output.append(chunk)) entry.run.details.log_truncated = true;
  ++entry.run.details.revision;
  ++entry.events_added;
  entry.events.add(entry.run.details.output_events,
                   models::OutputEvent{models::now(), std::string(stream_name(stream)), std::move(chunk)});
  if (first_output) notify_live(entry);
}

Result<std::optional<std::string>> Runner::live_output(const std::string& run_id) {
  auto live = find_live(run_id);
  if (!live) return pass_on(live);
  if (!*live) return std::optional<std::string>();
  return std::optional<std::string>((*live)->active().output.text());
}

Result<void> Runner::save_project(const models::Project& project) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  return storage_->save_project(project);
}

Result<bool> Runner::remove_project(const std::string& project_id) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  const bool live = std::ranges::any_of(
      **lock, [&](const auto& entry) { return entry.second.run.project_id == project_id; });
  if (live) return false;
  if (auto removed = storage_->remove_project(project_id); !removed) return pass_on(removed);
  return true;
}

Result<void> Runner::update_project(const std::string& project_id,
                                    const std::function<bool(models::Project&)>& change) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  auto project = find_project(std::move(*projects), project_id);
  if (!project || !change(*project)) return {};
  return storage_->save_project(*project);
}

Result<void> Runner::update_projects(const std::function<bool(models::Project&)>& change) {
  auto lock = active_.lock();
  if (!lock) return pass_on(lock);
  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  for (models::Project& project : *projects) {
    if (!change(project)) continue;
    if (auto saved = storage_->save_project(project); !saved) return saved;
  }
  return {};
}

void Runner::update_live(const std::string& run_id, const std::function<bool(Active&)>& change) {
  auto live = find_live(run_id);
  if (!live || !*live) return;
  Active& entry = (*live)->active();
  if (change(entry)) notify_live(entry);
}

Result<void> Runner::checkpoint(const std::string& run_id) {
  auto live = find_live(run_id);
  if (!live || !*live) return {};
  return storage_->save_run((*live)->active().current());
}

void Runner::finish_live(const std::string& run_id, const std::stop_token& abandon,
                         const std::function<void(models::Run&)>& settle) {
  auto live = find_live(run_id);
  if (!live || !*live || abandon.stop_requested()) return;
  Active& entry = (*live)->active();
  models::Run run = entry.current();
  // What the page lacks of the output, taken before the entry goes.
  const RunUpdate lacking = unsent(entry, run, PushKind::kLast);
  const std::size_t unsent_events = run.details.output_events.size() - lacking.new_events;
  (*live)->remove();
  settle(run);
  if (auto saved = storage_->save_run(run); !saved) mark_unsaved(run, saved.error());
  // Settling may add events (never output); the pushed ones stay at the front.
  const std::size_t events = run.details.output_events.size();
  const std::size_t pushed_events = events > unsent_events ? events - unsent_events : 0;
  if (on_update_) {
    on_update_(RunUpdate{run, std::min(lacking.new_output, run.output.size()), lacking.output_from, pushed_events,
                         false, lacking.lines_before});
  }
}

void Runner::reap_finished_supervisors() {
  std::vector<SupervisorThread> finished;
  {
    std::lock_guard lock(supervisors_mutex_);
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
  if (!out || !err) {
    launch.tree = reaper::RunTree();  // ends the tree and reaps the reaper
    if (auto live = find_live(launch.run_id); live && *live) (*live)->remove();
    return fail(!out ? "Missing stdout" : "Missing stderr");
  }

  auto wakeup = std::make_shared<support::Wakeup>();
  auto [sender, receiver] = support::make_channel<OutputMessage>(kOutputChannelCapacity, wakeup);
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
  inputs.readers[0] = reader(std::move(out), inputs.launch.secrets, sender, false);
  inputs.readers[1] = reader(std::move(err), inputs.launch.secrets, sender, true);
  sender.reset();

  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([this, inputs = std::move(inputs), finished](std::stop_token abandon) mutable {
    try {
      supervise_run(*this, std::move(inputs), abandon);
    } catch (...) {
      // Any lock held when this was thrown is poisoned; the Child and the
      // readers were released on the way out.
    }
    finished->store(true);
  });
  std::lock_guard lock(supervisors_mutex_);
  supervisors_.push_back({std::move(finished), std::move(thread)});
  return {};
}

std::optional<models::Project> find_project(std::vector<models::Project> projects,
                                            std::string_view id) {
  const auto found = std::ranges::find(projects, id, &models::Project::id);
  if (found == projects.end()) return std::nullopt;
  return std::move(*found);
}

}  // namespace torvane::runner
