/*
 * Pins the probe's wire format: the exact request bytes with their escaping, a table of reply
 * texts each with the reply it parses to or none for refusal, and the replies for which
 * capture_enabled reports capture on.
 */
#include "harborwick/probe_wire.hpp"

#include <gtest/gtest.h>

namespace torvane::harborwick {
namespace {

TEST(ProbeRequest, IsCompactJsonInTheFixedKeyOrder) {
  EXPECT_EQ(probe_request("/opt/torvane/bin/torvane", "/home/me"),
            "{\"version\":1,\"capture\":{\"argv\":[\"torvane-berthwatch-status-probe\"],"
            "\"executable\":\"/opt/torvane/bin/torvane\",\"cwd\":\"/home/me\",\"env\":{},"
            "\"error\":\"\",\"exitCode\":0}}");
  EXPECT_EQ(probe_request("a\"b\\c", "x\ny\x01\xc3\xa9"),
            "{\"version\":1,\"capture\":{\"argv\":[\"torvane-berthwatch-status-probe\"],"
            "\"executable\":\"a\\\"b\\\\c\",\"cwd\":\"x\\ny\\u0001\xc3\xa9\",\"env\":{},"
            "\"error\":\"\",\"exitCode\":0}}");
}

struct ReplyCase {
  std::string bytes;
  std::optional<ProbeReply> reply;
};

// Whitespace around the value is allowed and a null id equals a missing one; an escaped surrogate
// pair becomes four UTF-8 bytes, but a lone surrogate, a raw control byte, invalid UTF-8 and a
// leading zero are refused, as is nesting 200 deep even under an ignored key.
TEST(ParseProbeReply, AcceptsTheObjectAndArrayForms) {
  const ReplyCase cases[] = {
      {"{\"id\":\"c-1\"}", ProbeReply{"c-1", std::nullopt}},
      {" \n{\"error\":\"Only failed commands are kept\",\"id\":null}\t",
       ProbeReply{std::nullopt, "Only failed commands are kept"}},
      {"{}", ProbeReply{}},
      // Other keys, of any shape, are ignored.
      {"{\"extra\":[1,-2.5e3,{\"a\":true},null,false],\"id\":\"x\"}", ProbeReply{"x", std::nullopt}},
      {"[\"id\",\"why\"]", ProbeReply{"id", "why"}},
      {"[null,null]", ProbeReply{}},
      {"{\"id\":\"\\u00e9\\ud83d\\ude00\\n\"}", ProbeReply{"\xc3\xa9\xf0\x9f\x98\x80\n", std::nullopt}},
      // Refused: a key given twice, wrong types, other arities, trailing text.
      {"{\"id\":\"a\",\"id\":\"b\"}", std::nullopt},
      {"{\"x\":1,\"x\":2}", std::nullopt},
      {"{\"id\":5}", std::nullopt},
      {"[\"id\"]", std::nullopt},
      {"[\"id\",null,null]", std::nullopt},
      {"{\"id\":\"a\"} {}", std::nullopt},
      {"{\"id\":\"a\",}", std::nullopt},
      {"\"text\"", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"{\"id\":\"\\ud800\"}", std::nullopt},
      {"{\"id\":\"a\x01\"}", std::nullopt},
      {"{\"id\":\"\xff\"}", std::nullopt},
      {"{\"x\":01}", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
      {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_probe_reply(c.bytes), c.reply) << c.bytes;
  }
}

TEST(CaptureEnabled, FollowsTheIdOrTheFailedCommandsError) {
  // Only the id's presence matters, so an empty id counts as on, and the error text is matched
  // anywhere in it, not only at its start.
  EXPECT_TRUE(capture_enabled({"", std::nullopt}));
  EXPECT_TRUE(capture_enabled({"x", "anything"}));
  EXPECT_TRUE(capture_enabled({std::nullopt, "Berthwatch: Only failed commands are captured"}));
  EXPECT_FALSE(capture_enabled({std::nullopt, "Berthwatch is off"}));
  EXPECT_FALSE(capture_enabled({}));
}

}  // namespace
}  // namespace torvane::harborwick
