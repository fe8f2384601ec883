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

struct Moves {
  std::string_view from;
  std::span<const std::string_view> to;
};

constexpr std::array<std::string_view, 3> kFromQueued = {"preflighting", "cancelled",
                                                        "interrupted"};
constexpr std::array<std::string_view, 3> kFromPreflighting = {"awaiting_confirmation",
                                                              "failed", "interrupted"};
constexpr std::array<std::string_view, 4> kFromAwaitingConfirmation = {"starting", "cancelled",
                                                                      "failed", "interrupted"};
constexpr std::array<std::string_view, 3> kFromStarting = {"running", "failed", "interrupted"};
constexpr std::array<std::string_view, 5> kFromRunning = {"success", "failed", "cancelled",
                                                         "timed_out", "interrupted"};

// Every pair not listed is refused; the final statuses have no moves at all,
// and "interrupted" is reachable from every active status so recovery can
// always apply it. The sources of this table are exactly the active set.
constexpr std::array<Moves, 5> kAllowedMoves = {{
    {"queued", kFromQueued},
    {"preflighting", kFromPreflighting},
    {"awaiting_confirmation", kFromAwaitingConfirmation},
    {"starting", kFromStarting},
    {"running", kFromRunning},
}};

bool allowed(std::string_view from, std::string_view to) {
  const auto row = std::ranges::find(kAllowedMoves, from, &Moves::from);
  return row != kAllowedMoves.end() && std::ranges::find(row->to, to) != row->to.end();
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

bool is_active(std::string_view status) {
  return std::ranges::find(kAllowedMoves, status, &Moves::from) != kAllowedMoves.end();
}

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

Result<void> Run::transition(std::string_view next) {
  if (!allowed(status, next)) {
    return fail(fmt::format("Invalid execution transition: {} \u2192 {}", status, next));
  }
  status = std::string(next);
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
