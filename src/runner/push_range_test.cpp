#include "runner/push_range.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvane::runner {
namespace {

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

}  // namespace
}  // namespace torvane::runner
