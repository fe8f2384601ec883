// The run state machine, identifiers and the clock.
#include "models/run_state.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <uuid/uuid.h>

#include "models/run.hpp"

namespace torvane::models {
namespace {

using enum RunStatus;

struct Moves {
  RunStatus from;
  std::span<const RunStatus> to;
};

constexpr std::array kFromQueued = {kPreflighting, kCancelled, kInterrupted};
constexpr std::array kFromPreflighting = {kAwaitingConfirmation, kFailed, kInterrupted};
constexpr std::array kFromAwaitingConfirmation = {kStarting, kCancelled, kFailed, kInterrupted};
constexpr std::array kFromStarting = {kRunning, kFailed, kInterrupted};
constexpr std::array kFromRunning = {kSuccess, kFailed, kCancelled, kTimedOut, kInterrupted};

// Every pair not listed is refused; the final statuses have no moves at all,
// and "interrupted" is reachable from every active status so recovery can
// always apply it. The sources of this table are exactly the active set.
constexpr std::array<Moves, kActiveStatusCount> kAllowedMoves = {{
    {kQueued, kFromQueued},
    {kPreflighting, kFromPreflighting},
    {kAwaitingConfirmation, kFromAwaitingConfirmation},
    {kStarting, kFromStarting},
    {kRunning, kFromRunning},
}};
static_assert(std::ranges::all_of(kAllowedMoves, [](const Moves& row) { return is_active(row.from); }));

// A text outside the status table moves nowhere and is reached from nowhere.
bool allowed(const Status& from_term, const Status& to_term) {
  const auto from = from_term.value();
  const auto to = to_term.value();
  if (!from || !to) return false;
  const auto row = std::ranges::find(kAllowedMoves, *from, &Moves::from);
  return row != kAllowedMoves.end() && std::ranges::find(row->to, *to) != row->to.end();
}

// The test clock; guarded because now() is called from many threads.
std::mutex clock_mutex;
std::function<std::uint64_t()> test_clock;

std::uint64_t system_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanoseconds < 0) return 0;
  return static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
}

}  // namespace

std::string id() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string(text, 36);
}

std::uint64_t now() {
  std::function<std::uint64_t()> clock;
  {
    std::lock_guard lock(clock_mutex);
    clock = test_clock;
  }
  return clock ? clock() : system_now();
}

void set_clock_for_testing(std::function<std::uint64_t()> clock) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(clock);
}

Result<void> Run::transition(const Status& next) {
  if (!allowed(status, next)) {
    return fail(fmt::format("Invalid execution transition: {} \u2192 {}", text(status), text(next)));
  }
  status = next;
  ++details.revision;
  details.transitions.push_back({status, models::now()});
  if (is_active(status)) return {};

  ended_at = models::now();
  const std::uint64_t finished = models::now();
  const std::uint64_t start = details.process_started_at.value_or(started_at);
  details.duration_ms = finished >= start ? finished - start : 0;
  return {};
}

}  // namespace torvane::models
