/*
 * Tests that OutputTail keeps only the newest kOutputLimit bytes of output, cutting from the front
 * and moving the cut forward past a split UTF-8 character. They also test that EventWindow keeps
 * events within both a count and a total text size, with its text_bytes matching the sum.
 */
#include "runner/output_log.hpp"

#include <string>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

// Traced sizes: in "ascii", before plus chunk is kOutputLimit+4, so 4 bytes go and "45" leads. In
// "inside a character", byte 4 falls inside the euro (bytes 3 to 5), so the cut moves to 6 and
// keeps kOutputLimit-2 bytes. In "exactly at a character", the euro starts at byte 4, so it leads.
TEST(OutputTail, KeepsTheNewestMebibyteFromACharacterBoundary) {
  struct Case {
    const char* name;
    std::string before;
    std::string chunk;
    std::string expected_start;  // the first bytes kept
    std::size_t expected_size;
  };
  // A three-byte UTF-8 sequence, so a cut can land inside it.
  const std::string euro = "\xE2\x82\xAC";
  const Case cases[] = {
      // 6 bytes short of the limit plus 10: the cut lies at byte 4.
      {"ascii", std::string(kOutputLimit - 6, 'a').replace(0, 6, "012345"), "0123456789", "45",
       kOutputLimit},
      // Byte 4 is inside a character: the cut moves to the next boundary.
      {"inside a character", "abc" + euro + std::string(kOutputLimit - 12, 'x'), "0123456789",
       "xx", kOutputLimit - 2},
      {"exactly at a character", "abcd" + euro + std::string(kOutputLimit - 13, 'x'),
       "0123456789", euro, kOutputLimit},
      {"within the limit", "abc", "def", "abcdef", 6},
  };
  for (const Case& c : cases) {
    OutputTail tail(c.before);
    const bool cut = tail.append(c.chunk);
    // append reports a cut exactly when the combined size exceeds the limit, even when the
    // boundary shift keeps fewer bytes.
    EXPECT_EQ(cut, c.before.size() + c.chunk.size() > kOutputLimit) << c.name;
    EXPECT_EQ(tail.text().size(), c.expected_size) << c.name;
    EXPECT_TRUE(tail.text().starts_with(c.expected_start)) << c.name;
    EXPECT_TRUE(tail.text().ends_with(c.chunk)) << c.name;
  }
}

TEST(OutputTail, StaysExactOverManyAppends) {
  OutputTail tail;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Each chunk is the index's digits plus 1000 copies of a letter cycling through a to z. About
    // 3 MB in all, so the limit is crossed many times. All ASCII, so the expected string can be
    // cut at the exact byte.
    const std::string chunk = std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26));
    tail.append(chunk);
    expected += chunk;
    if (expected.size() > kOutputLimit) expected.erase(0, expected.size() - kOutputLimit);
  }
  EXPECT_EQ(tail.text(), expected);
}

TEST(EventWindow, DropsTheOldestBeyondTheCountOrTheTextSize) {
  std::deque<models::OutputEvent> events;
  EventWindow window(events);
  // 1001 events against kEventLimit, so the oldest ("0") goes.
  for (int i = 0; i < 1001; ++i) window.add(events, {0, "stdout", std::to_string(i)});
  ASSERT_EQ(events.size(), kEventLimit);
  EXPECT_EQ(events.front().text, "1");
  EXPECT_EQ(events.back().text, "1000");

  // A large text forces older events out until the total fits, and text_bytes must follow every
  // removal.
  window.add(events, {0, "stdout", std::string(kEventTextLimit - 10, 'x')});
  std::size_t total = 0;
  for (const auto& event : events) total += event.text.size();
  EXPECT_LE(total, kEventTextLimit);
  EXPECT_EQ(total, window.text_bytes);
  EXPECT_EQ(events.back().text.size(), kEventTextLimit - 10);

  // A single event larger than the text limit leaves nothing, not even itself.
  window.add(events, {0, "stdout", std::string(kEventTextLimit + 1, 'y')});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(window.text_bytes, 0u);
}

}  // namespace
}  // namespace torvane::runner
