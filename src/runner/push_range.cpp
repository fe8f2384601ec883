#include "runner/push_range.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace torvane::runner {
namespace {

// Where the last `lines` lines of text[offset..] start: just after its
// lines-th line feed from the end; `offset` when it holds fewer.
std::size_t last_lines(std::string_view text, std::size_t offset, std::size_t lines) {
  std::size_t end = text.size();
  for (std::size_t found = 0; end > offset;) {
    const void* at = ::memrchr(text.data() + offset, '\n', end - offset);
    if (at == nullptr) return offset;
    end = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    if (++found == lines) return end + 1;
  }
  return offset;
}

}  // namespace

PushRange push_range(std::string_view text, std::uint64_t end, std::uint64_t pushed_to, PushShape shape) {
  const std::uint64_t start = end - text.size();
  PushRange range;
  if (shape != PushShape::kWholeTail) range.offset = static_cast<std::size_t>(std::max(pushed_to, start) - start);
  if (shape == PushShape::kNewestLines) {
    const std::size_t cut = last_lines(text, range.offset, kPushLines);
    range.skipped = cut > range.offset;
    range.offset = cut;
  }
  range.from = start + range.offset;
  range.lines_before =
      static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(range.offset), '\n'));
  return range;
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

std::optional<PushLedger::Clock::time_point> PushLedger::held_until(Clock::time_point now) const {
  if (now - skipped_at_ < kAfterSkippedPush) return skipped_at_ + kAfterSkippedPush;
  return std::nullopt;
}

RunUpdate PushLedger::next(const OutputTail& output, const models::Run& run, Clock::time_point now) {
  return carry(output, run, Kind::kLive, now);
}

PushLedger::Last PushLedger::last(const OutputTail& output, const models::Run& run, Clock::time_point now) {
  const RunUpdate lacking = carry(output, run, Kind::kLast, now);
  return Last{lacking.new_output, lacking.output_from, lacking.lines_before,
              run.details.output_events.size() - lacking.new_events};
}

RunUpdate PushLedger::Last::of(const models::Run& settled) const {
  const std::size_t events = settled.details.output_events.size();
  const std::size_t pushed_events = events > unsent_events ? events - unsent_events : 0;
  return RunUpdate{settled, std::min(new_output, settled.output.size()), output_from, pushed_events, false,
                   lines_before};
}

RunUpdate PushLedger::carry(const OutputTail& output, const models::Run& run, Kind kind, Clock::time_point now) {
  const std::string_view text = output.text();
  const std::uint64_t end = output.end();
  const std::uint64_t start = end - text.size();
  // The page holds only the tail's newest part since a push skipped.
  const bool partial = held_from_ > start;
  PushRange range = push_range(text, end, pushed_to_, PushShape::kNewestLines);
  if (kind == Kind::kLive && partial && !range.skipped && now - skipped_at_ >= kCalmBeforeWhole) {
    range = push_range(text, end, pushed_to_, PushShape::kWholeTail);
  }
  if (range.skipped) {
    held_from_ = range.from;
    skipped_at_ = now;
  }
  if (range.offset == 0) held_from_ = start;

  const std::size_t events = run.details.output_events.size();
  std::size_t unsent_events =
      static_cast<std::size_t>(std::min<std::uint64_t>(events_added_ - events_pushed_, events));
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
  pushed_to_ = end;
  events_pushed_ = events_added_;
  return RunUpdate{run, range.offset, range.from, events - unsent_events, range.skipped, range.lines_before};
}

std::pair<models::Run, std::uint64_t> PushLedger::as_pushed(models::Run run, const OutputTail& output) const {
  const std::string_view text = output.text();
  const std::uint64_t start = output.end() - text.size();
  // Everything retained came after the last push (a printer that refilled
  // the tail between two pushes): up to the last push there is nothing left,
  // so the tail is answered whole. The next push then does not follow it, and
  // the page takes that push as it comes or loads the run again.
  if (pushed_to_ < start) {
    run.output = std::string(text);
    return {std::move(run), output.end()};
  }
  run.output = std::string(text.substr(0, static_cast<std::size_t>(pushed_to_ - start)));
  auto& events = run.details.output_events;
  const std::uint64_t unsent = std::min<std::uint64_t>(events_added_ - events_pushed_, events.size());
  events.erase(events.end() - static_cast<std::ptrdiff_t>(unsent), events.end());
  return {std::move(run), pushed_to_};
}

}  // namespace torvane::runner
