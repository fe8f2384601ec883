// What one push of a live run carries of its output.
//
// A push carries what the page has not been sent, unless that holds more
// than kPushLines lines: a printer faster than the page (`yes`) would make
// every push carry the whole 1 MiB tail, ten times a second, and the page
// clean and split it each time. Such a push skips: it carries the newest
// kPushLines lines (all the output drawer shows) with the count of the line
// feeds before them, so what travels and what the page does per push stay
// bounded whatever the printer's speed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "models/run.hpp"
#include "runner/output_log.hpp"
#include "runner/run_update.hpp"

namespace torvane::runner {

// The output drawer shows the last 2,000 lines.
inline constexpr std::size_t kPushLines = 2000;

// While pushes skip, the next waits this long after the last that skipped
// (and goes then, between output ticks). The drawer still shows the newest
// lines about seven times a second, at two thirds of the page's work, which
// a page painted in software needs to stay responsive through a flood.
inline constexpr std::chrono::milliseconds kAfterSkippedPush{150};

struct PushRange {
  std::size_t offset = 0;        // where the carried text starts in the tail's text
  std::uint64_t from = 0;        // its stream offset
  bool skipped = false;          // output the page was not sent is left out before it
  std::uint64_t lines_before = 0;  // line feeds of the tail before the carried text
};

enum class PushShape {
  kUnsent,       // all the page was not sent
  kNewestLines,  // that, cut to its last kPushLines lines when it holds more
  kWholeTail,    // the whole tail
};

// `text` is the retained tail, ending at stream offset `end`; the page has
// been sent the output up to `pushed_to`.
PushRange push_range(std::string_view text, std::uint64_t end, std::uint64_t pushed_to, PushShape shape);

// What the pushes of one live run have carried of its output and events,
// and the decisions that follow from it: what the next push carries, when
// it may go, and what a load answers so that the next push joins on.
// Kept in the run's live entry and used under the live-run lock.
//
// The page does not need every push: it joins a push to what it holds by
// stream offset and event index, and loads the run again where it finds a
// gap (a push dropped on the way, one that skipped, a load that came
// between). What is correct rests on that, not on any push carrying all.
class PushLedger {
 public:
  using Clock = std::chrono::steady_clock;

  // One event added to the run (every output chunk is one).
  void event_added() { ++events_added_; }

  // Whether the run has output that no push carried.
  bool output_unsent(const OutputTail& output) const { return output.end() != pushed_to_; }

  // While pushes skip, the moment before which the next may not go; none
  // when it may go now.
  std::optional<Clock::time_point> held_until(Clock::time_point now) const;

  // The next live push of `run` (the entry's current copy, whose output is
  // `output`), recorded as carried. A push carries what the page was not
  // sent, cut to the newest lines when that is more than the drawer shows;
  // once pushes join again after one skipped and none has skipped for a
  // second, it carries the whole tail once, with all the events.
  RunUpdate next(const OutputTail& output, const models::Run& run, Clock::time_point now);

  // What the page lacks of a run's output and events as it ends, taken from
  // its live copy before the entry goes; `of` makes the last push of the
  // settled run from it. The last push never carries the whole tail after a
  // skip (the end of a flood shows at once; the page loads a finished run it
  // holds only in part).
  struct Last {
    std::size_t new_output = 0;
    std::uint64_t output_from = 0;
    std::uint64_t lines_before = 0;
    std::size_t unsent_events = 0;
    // Settling may add events (never output); the pushed ones stay at the
    // front.
    RunUpdate of(const models::Run& settled) const;
  };
  Last last(const OutputTail& output, const models::Run& run, Clock::time_point now);

  // `run` (the entry's run without output) with its output and events up to
  // what has been pushed, and the stream offset where that output ends: what
  // the page can join the next push to. When all the retained output came
  // after the last push, the whole tail and all the events, up to the tail's
  // end.
  std::pair<models::Run, std::uint64_t> as_pushed(models::Run run, const OutputTail& output) const;

 private:
  enum class Kind { kLive, kLast };
  RunUpdate carry(const OutputTail& output, const models::Run& run, Kind kind, Clock::time_point now);

  std::uint64_t pushed_to_ = 0;  // the output carried, up to this stream offset
  std::uint64_t events_added_ = 0;
  std::uint64_t events_pushed_ = 0;
  // Where the output the page holds begins, once a push skipped: the page
  // then holds only the tail's newest part, until a push of the whole tail.
  std::uint64_t held_from_ = 0;
  Clock::time_point skipped_at_{};  // of the last push that skipped
};

}  // namespace torvane::runner
