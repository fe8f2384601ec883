/*
 * Checks push_range against worked tails and walks a PushLedger through a flood and the calm after
 * it. The table test gives each PushShape a text built by `lines`, a stream end and a sent offset,
 * and compares all four fields of the range. The second test uses lines of varying length. The
 * ledger test appends output, counts the event and grows the run's event list together, as
 * Runner::append does, then compares a live push with the last push taken from a copy of the same
 * ledger.
 */
#include "runner/push_range.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace torvane::runner {
namespace {

// Each line is the letter and a line feed, two bytes, so lines(n) is 2n bytes holding n line
// feeds.
std::string lines(std::size_t count, char letter = 'y') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) (text += letter) += '\n';
  return text;
}

struct Case {
  const char* name;
  std::string text;
  std::uint64_t end;
  std::uint64_t pushed_to;
  PushShape shape;
  PushRange expected;
};

TEST(PushRange, CarriesWhatWasNotSentOrSkipsToTheLastLines) {
  // In the flood cases the tail ends at 1,000,000 and so starts at 990,000. Its line feeds sit at
  // odd offsets, so the 2,000th from the end is at 6,001. The cut falls at 6,002 (stream 996,002),
  // with 3,001 line feeds before it.
  const std::string many = lines(5000);  // 10,000 bytes
  const Case cases[] = {
      {"what was not sent, when it is short", "ab\ncd\nef", 108, 103, PushShape::kNewestLines, {3, 103, false, 1}},
      {"nothing new", "ab\ncd\n", 106, 106, PushShape::kNewestLines, {6, 106, false, 2}},
      {"the tail's front past what was sent: from the tail's start", "ab\ncd\n", 1006, 10, PushShape::kNewestLines, {0, 1000, false, 0}},
      // 1,999 lines and the empty one after the last line feed: 2,000 shown.
      {"exactly the shown lines: no skip", lines(1999), 3998, 0, PushShape::kNewestLines, {0, 0, false, 0}},
      {"one line more: the newest lines only", lines(2000), 4000, 0, PushShape::kNewestLines, {2, 2, true, 1}},
      {"a flood: the newest lines after the count of those before",
       many, 1'000'000, 0, PushShape::kNewestLines, {6002, 996'002, true, 3001}},
      {"a flood after what was sent", many, 1'000'000, 994'000, PushShape::kNewestLines, {6002, 996'002, true, 3001}},
      {"a last line without its line feed counts as a line",
       lines(2000) + "partial", 4007, 0, PushShape::kNewestLines, {2, 2, true, 1}},
      {"the whole tail when asked for", many, 1'000'000, 999'000, PushShape::kWholeTail, {0, 990'000, false, 0}},
      {"all that was not sent, however much", many, 1'000'000, 994'000, PushShape::kUnsent, {4000, 994'000, false, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PushRange range = push_range(c.text, c.end, c.pushed_to, c.shape);
    EXPECT_EQ(range.offset, c.expected.offset);
    EXPECT_EQ(range.from, c.expected.from);
    EXPECT_EQ(range.skipped, c.expected.skipped);
    EXPECT_EQ(range.lines_before, c.expected.lines_before);
  }
}

TEST(PushRange, ASkippedPushHoldsTheShownLinesWhateverTheirLength) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i % 300), 'x') + "\n";
  const PushRange range = push_range(text, text.size(), 0, PushShape::kNewestLines);
  ASSERT_TRUE(range.skipped);
  std::string_view carried = std::string_view(text).substr(range.offset);
  // The shown lines: kPushLines - 1 whole ones and the empty one after them.
  EXPECT_EQ(static_cast<std::size_t>(std::count(carried.begin(), carried.end(), '\n')), kPushLines - 1);
  EXPECT_EQ(range.lines_before, 1001u);
}

// After a push that skipped, the next waits kAfterSkippedPush; once pushes
// join again and none has skipped for a second, a live push carries the
// whole tail with all the events, which the last push of a run never does.
TEST(PushLedger, AfterASkipTheNextWaitsThenTheWholeTailGoesOnceCalm) {
  using Clock = PushLedger::Clock;
  // Every time is an offset from one start; the ledger reads no clock of its own.
  const auto start = Clock::now();
  models::Run run;
  OutputTail output;
  PushLedger ledger;
  // Each append is one event: the tail, the ledger's count and the run's event list move together,
  // as the ledger expects.
  const auto add = [&](const std::string& text) {
    output.append(text);
    ledger.event_added();
    run.details.output_events.push_back({0, "stdout", text});
  };
  add("first\n");
  const RunUpdate first = ledger.next(output, run, start);
  EXPECT_FALSE(first.skipped);
  EXPECT_FALSE(ledger.output_unsent(output));

  add(lines(3000));
  EXPECT_TRUE(ledger.output_unsent(output));
  const RunUpdate flood = ledger.next(output, run, start);
  EXPECT_TRUE(flood.skipped);
  EXPECT_EQ(ledger.held_until(start + std::chrono::milliseconds(10)), start + kAfterSkippedPush);
  // The hold lasts while less than kAfterSkippedPush has passed, so at exactly 150 ms the push may
  // go.
  EXPECT_EQ(ledger.held_until(start + kAfterSkippedPush), std::nullopt);

  add("calm\n");
  // 500 ms after the skip the page holds only part of the tail, but a calm second has not yet
  // passed. So only the unsent line and its one event travel.
  const RunUpdate soon = ledger.next(output, run, start + std::chrono::milliseconds(500));
  EXPECT_FALSE(soon.skipped);
  EXPECT_GT(soon.new_output, 0u) << "only what is new, while a skip is recent";
  EXPECT_EQ(soon.new_events, run.details.output_events.size() - 1);

  add("later\n");
  // Copied before the 2 s push changes the ledger, so the last push is judged from the same state.
  PushLedger ending = ledger;  // the same state, for the run's end instead
  const RunUpdate whole = ledger.next(output, run, start + std::chrono::seconds(2));
  // The tail here still starts at stream offset 0, so the whole-tail push starts at byte 0 and
  // carries every event.
  EXPECT_EQ(whole.new_output, 0u);
  EXPECT_EQ(whole.output_from, 0u);
  EXPECT_EQ(whole.new_events, 0u);

  // The last push never widens to the whole tail: it carries only "later\n" and its one event.
  const RunUpdate last = ending.last(output, run, start + std::chrono::seconds(2)).of(run);
  EXPECT_EQ(last.output_from, output.end() - std::string("later\n").size());
  EXPECT_EQ(last.new_events, run.details.output_events.size() - 1);
}

}  // namespace
}  // namespace torvane::runner
