/*
 * Round-trips launch messages carrying awkward bytes, checks that malformed bodies are refused,
 * and checks that report parsing takes only complete lines of a known letter and number.
 */
#include "reaper/protocol.hpp"

#include <gtest/gtest.h>

namespace torvane::reaper {
namespace {

TEST(LaunchMessage, CarriesEveryByteOfEveryField) {
  const Launch launches[] = {
      {"/bin/sh", {"-c", "echo a:b,c\nnext"}, {"A=1", "EMPTY=", "COLON=x:y"}, "/work dir"},
      {"/bin/true", {}, {}, "/"},
      {"/p", {"", std::string("nul\0inside", 10), "12:not a length"}, {std::string(70000, 'v')}, "/"},
  };
  for (const Launch& launch : launches) {
    const std::string message = encode_launch(launch);
    const auto newline = message.find('\n');
    ASSERT_NE(newline, std::string::npos);
    // The header's number is the byte count of everything after its newline.
    EXPECT_EQ(message.substr(0, newline), std::to_string(message.size() - newline - 1));
    EXPECT_EQ(decode_launch(std::string_view(message).substr(newline + 1)), launch) << launch.program;
  }
}

TEST(LaunchMessage, RefusesWhatIsNotOfItsForm) {
  const std::string whole = encode_launch({"/bin/sh", {"-c", "x"}, {"A=1"}, "/"});
  const std::string body = whole.substr(whole.find('\n') + 1);
  const std::string cases[] = {
      "",
      body.substr(0, body.size() - 1),  // cut short
      body + "1:x",                     // bytes left over
      "7:/bin/sh1:/1:x",                // a count that is no number
      "99:/bin/sh",                     // a length beyond the end
      ":/bin/sh",                       // no length
  };
  for (const std::string& text : cases) EXPECT_FALSE(decode_launch(text)) << text;
}

TEST(Reports, AreTakenWholeLinesOnly) {
  // "Q7" has an unknown letter and "Xnope" has no number, so both are skipped. The trailing "Z"
  // has no newline and stays pending.
  std::string pending = encode_report({kStarted, 4242}) + "Q7\n" + "Xnope\n" + encode_report({kExited, 256}) + "Z";
  EXPECT_EQ(take_reports(pending), (std::vector<Report>{{kStarted, 4242}, {kExited, 256}}));
  EXPECT_EQ(pending, "Z");
  pending += "0\n";
  EXPECT_EQ(take_reports(pending), (std::vector<Report>{{kEmpty, 0}}));
  EXPECT_EQ(pending, "");
}

}  // namespace
}  // namespace torvane::reaper
