#include "runner/tables.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runner/output_log.hpp"

namespace torvane::runner {
namespace {

// What a load of a live run answers: the output the pushes carried, so that
// the next push joins on, unless every byte retained came after the last
// push, when only the whole tail says anything.
TEST(ActiveAsPushed, AnswersWhatWasPushedOrTheWholeTailOnceThePushedPartIsGone) {
  struct Case {
    const char* name;
    std::string printed;
    std::uint64_t pushed_to;
    std::string output;
    std::uint64_t output_to;
  };
  const std::string flood(kOutputLimit + 10, 'y');
  const Case cases[] = {
      {"nothing pushed yet", "abc", 0, "", 0},
      {"a part pushed", "abcdef", 4, "abcd", 4},
      {"all pushed", "abcdef", 6, "abcdef", 6},
      {"the pushed part dropped from the tail's front", flood, 5, flood.substr(10), flood.size()},
      {"pushed up to the tail's start", flood, 10, "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active entry(models::Run{}, "action", StopSender());
    // Pushed when the first `pushed_to` bytes were printed, then the rest.
    const auto pushed_part = std::string_view(c.printed).substr(0, c.pushed_to);
    if (!pushed_part.empty()) {
      entry.output.append(pushed_part);
      (void)entry.pushes.next(entry.output, entry.current(), PushLedger::Clock::now());
    }
    entry.output.append(std::string_view(c.printed).substr(c.pushed_to));
    auto [run, to] = entry.as_pushed();
    EXPECT_EQ(run.output.size(), c.output.size());
    EXPECT_TRUE(run.output == c.output);
    EXPECT_EQ(to, c.output_to);
  }
}

}  // namespace
}  // namespace torvane::runner
