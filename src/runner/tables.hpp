// The entries of the Runner's two tables: the live runs and the reviews
// parked for confirmation, with the rule that ends a review's validity.
//
// Only the Runner holds the tables; its pipeline (preparation, confirmation,
// supervision) reaches them through the Runner's own operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/project.hpp"
#include "models/run.hpp"
#include "reaper/run_tree.hpp"
#include "runner/output_log.hpp"
#include "runner/push_range.hpp"
#include "support/channel.hpp"

namespace torvane::runner {

// A review may be confirmed for this long after its run was created.
inline constexpr std::uint64_t kReviewValidityMs = 300000;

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
  // The run's reaper, which shutdown tells to end the tree; set at launch.
  std::shared_ptr<reaper::TreeControl> tree;
  OutputTail output;
  EventWindow events;
  PushLedger pushes;  // what the pushes have carried of it

  models::Run current() const;
  // See PushLedger::as_pushed.
  std::pair<models::Run, std::uint64_t> as_pushed() const { return pushes.as_pushed(run, output); }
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

// Whether the review of `run` is past its validity at `now`: older than
// kReviewValidityMs by the run's startedAt (exactly that age is still valid;
// a clock that reads earlier than startedAt counts as age 0).
bool review_expired(const models::Run& run, std::uint64_t now);

// The ids of the expired reviews; the caller holds the `pending` lock and
// removes them.
std::vector<std::string> expired_reviews(const PendingMap& pending);

}  // namespace torvane::runner
