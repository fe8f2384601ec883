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
#include <string_view>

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

}  // namespace torvane::runner
