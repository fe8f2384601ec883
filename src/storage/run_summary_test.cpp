/*
 * Checks summary_text on a stored sample run whose output and events hold quotes, backslashes,
 * escape bytes, non-ASCII text and the key names themselves, and on small hand-written rows. The
 * first test parses the summary back, compares it with the run cleared of output and events,
 * requires the mark at the end and requires the same text as summary_of, so the row walk and the
 * live path must agree. Cut-off, empty and non-object rows must be refused.
 */
#include "storage/run_summary.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models/sample_run_test_support.hpp"

namespace torvane::storage {
namespace {

// A stored row and its summary are the same run but for the output and the
// events, whatever those hold.
TEST(RunSummary, ARowLosesOnlyItsOutputAndEvents) {
  models::Run run = models::testing::stored_sample_run(3, "/tmp/demo");
  run.output += "quotes \" and \\ backslashes, \x1b[31mcolour\x1b[0m, \u00e9\u20ac and a \"key\": \"output\"\n";
  // The event text holds a closing brace inside a string, which the bracket count must pass over.
  run.details.output_events.push_back({7, "stderr", "\"outputEvents\": [1, {\"}\": 2}]"});
  run.name = "output";  // a value equal to the key's name stays

  auto summary = summary_text(run.serialize());
  ASSERT_TRUE(summary.has_value()) << summary.error();
  auto read = models::Run::parse(*summary);
  ASSERT_TRUE(read.has_value()) << read.error();
  models::Run expected = run;
  expected.output.clear();
  expected.details.output_events.clear();
  EXPECT_EQ(*read, expected);
  EXPECT_TRUE(summary->ends_with(R"(,"outputOmitted":true})")) << *summary;
  EXPECT_EQ(*summary, summary_of(run).json) << "a stored and a live run travel alike";
}

TEST(RunSummary, OtherShapesAreCopiedOrRefused) {
  const std::vector<std::pair<std::string, std::string>> kept = {
      {R"({})", R"({"outputOmitted":true})"},
      {R"({"id":"r","details":{"revision":2}})", R"({"id":"r","details":{"revision":2},"outputOmitted":true})"},
      {R"({"details":null,"output":"x"})", R"({"details":null,"output":"","outputOmitted":true})"},
  };
  for (const auto& [row, summary] : kept) EXPECT_EQ(summary_text(row), summary) << row;
  for (const char* row : {"[1,2]", "\"text\"", R"({"output":)", ""}) {
    EXPECT_FALSE(summary_text(row).has_value()) << row;
  }
}

}  // namespace
}  // namespace torvane::storage
