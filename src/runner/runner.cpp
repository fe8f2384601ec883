#include "runner/runner.hpp"

#include <signal.h>

#include <algorithm>
#include <exception>

#include "execution/failure.hpp"
#include "harborwick/integration.hpp"
#include "models/run_state.hpp"
#include "runner/output_chunker.hpp"
#include "runner/output_reader.hpp"
#include "runner/supervisor.hpp"
#include "storage/storage.hpp"

namespace torvane::runner {

std::pair<StopSender, StopReceiver> make_stop_channel() {
  return support::make_channel<StopRequest>(1, std::make_shared<support::Wakeup>());
}

Active::Active(models::Run live, std::string concurrency_class, StopSender stop_sender)
    : run(std::move(live)),
      concurrency(std::move(concurrency_class)),
      stop(std::move(stop_sender)),
      output(std::exchange(run.output, {})),
      events(run.details.output_events) {}

models::Run Active::current() const {
  models::Run copy = run;
  copy.output = std::string(output.text());
  return copy;
}

std::shared_ptr<Runner> Runner::create(std::shared_ptr<storage::Storage> storage,
                                       UpdateCallback on_update) {
  return std::make_shared<Runner>(Passkey{}, std::move(storage), std::move(on_update));
}

Runner::Runner(Passkey, std::shared_ptr<storage::Storage> storage, UpdateCallback on_update)
    : storage_(std::move(storage)), on_update_(std::move(on_update)) {}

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
  if (on_update_) on_update_(run);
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
  auto projects = storage_->projects();
  if (!projects) return pass_on(projects);
  snapshot.projects = std::move(*projects);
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
    auto lock = active_.lock();
    if (!lock) return pass_on(lock);
    const auto entry = (*lock)->find(run_id);
    if (entry == (*lock)->end()) return fail(kNoLongerRunning);
    sender = entry->second.stop;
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
    if (entry.run.pid && *entry.run.pid > 0) ::kill(-static_cast<pid_t>(*entry.run.pid), SIGKILL);
  }
}

void Runner::append(const std::string& run_id, std::string chunk) {
  auto lock = active_.lock_unless_poisoned();
  if (!lock) return;
  const auto found = (*lock)->find(run_id);
  if (found == (*lock)->end()) return;
  Active& entry = found->second;
  const bool first_output = entry.output.empty();
  if (entry.output.append(chunk)) entry.run.details.log_truncated = true;
  ++entry.run.details.revision;
  const bool from_stderr = chunk.starts_with(kStderrPrefix);
  entry.events.add(entry.run.details.output_events,
                   models::OutputEvent{models::now(), from_stderr ? "stderr" : "stdout",
                                       std::move(chunk)});
  if (first_output) notify(entry.current());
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
  support::UniqueFd out = launch.child.take_stdout();
  support::UniqueFd err = launch.child.take_stderr();
  if (!out || !err) {
    launch.child.set_kill_group_on_drop(true);
    launch.child = support::Child();  // kills the group and reaps the child
    if (auto lock = active_.lock_unless_poisoned()) (*lock)->erase(launch.run_id);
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

std::vector<std::string> expired_reviews(const PendingMap& pending) {
  const std::uint64_t now = models::now();
  std::vector<std::string> expired;
  for (const auto& [id, review] : pending) {
    const std::uint64_t started = review.run.started_at;
    const std::uint64_t age = now >= started ? now - started : 0;
    if (age > kReviewValidityMs) expired.push_back(id);
  }
  return expired;
}

}  // namespace torvane::runner
