/*
 * Checks Value end to end: parse() with its kept number text and repeated-key rule, find(),
 * is_integer(), compact to_text(), typed reads through from_value, and describe(). Typed reads
 * from a Value give the same vocabulary as the reader but without a position, since a Value
 * carries none. parsed() turns a parse failure into a test failure and gives null, so the checks
 * that follow fail instead of reading a missing value.
 */
#include "support/json/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json/read_value.hpp"

namespace torvane::json {
namespace {

Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.has_value()) << value.error();
  return value ? *value : Value();
}

TEST(Value, ParseKeepsNumberTextAndWritesBackCompactly) {
  Value value = parsed(R"( {"a" : [1, 5.0, -2e3, true, null, "x\u0001/"], "b": {}} )");
  ASSERT_TRUE(value.is_object());
  const Value* a = value.find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items().size(), 6u);
  EXPECT_TRUE(a->items()[0].is_integer());
  EXPECT_EQ(a->items()[1].text(), "5.0");
  EXPECT_FALSE(a->items()[1].is_integer());
  EXPECT_FALSE(a->items()[2].is_integer());
  EXPECT_EQ(value.find("missing"), nullptr);
  EXPECT_EQ(to_text(value), R"({"a":[1,5.0,-2e3,true,null,"x\u0001/"],"b":{}})");
}

TEST(Value, LaterRepeatedKeyWinsInThePlaceOfTheFirst) {
  // "a" keeps its first place, before "b", with the later value 3.
  Value value = parsed(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(to_text(value), R"({"a":3,"b":2})");

  // Past the size where the repeated-key check switches to an index.
  std::string text = "{";
  // Forty keys k0 to k39 take the object past 16 members, so the repeated "k3" and "k39" are found
  // through the index and the count stays 40.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"late","k39":"last"})";
  Value large = parsed(text);
  EXPECT_EQ(large.members().size(), 40u);
  EXPECT_EQ(large.members()[3].second.text(), "late");
  EXPECT_EQ(large.members()[39].second.text(), "last");
}

TEST(Value, ParseErrorsCarryPositions) {
  EXPECT_EQ(parse("{\"a\":1}\n{}").error(), "trailing characters at line 2 column 1");
  // Refused during parsing even though numbers are stored as text, because a non-integer lexeme is
  // converted once.
  EXPECT_EQ(parse("[1e400]").error(), "number out of range at line 1 column 2");
  EXPECT_EQ(parse("\xEF\xBB\xBF{}").error(), "expected value at line 1 column 1");
}

TEST(Value, TypedReadsUseTheSharedVocabulary) {
  // No position follows these messages, unlike the reader's.
  EXPECT_EQ(from_value<std::string>(parsed("5")).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(from_value<std::uint64_t>(parsed("5.0")).error(),
            "invalid type: floating point `5.0`, expected u64");
  // Described by its value, `30.0`, as in the reader.
  EXPECT_EQ(from_value<std::uint64_t>(parsed("3e1")).error(),
            "invalid type: floating point `30.0`, expected u64");
  EXPECT_EQ(from_value<std::uint64_t>(parsed("-1")).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(from_value<std::uint32_t>(parsed("4294967296")).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(from_value<bool>(parsed("null")).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(from_value<bool>(parsed(R"("t")")).error(), "invalid type: string \"t\", expected a boolean");
  EXPECT_EQ(from_value<std::vector<std::string>>(parsed("{}")).error(),
            "invalid type: map, expected a sequence");
  // A failing element is described by itself, here the boolean, not by the sequence.
  EXPECT_EQ(from_value<std::vector<std::string>>(parsed(R"(["a",false])")).error(),
            "invalid type: boolean `false`, expected a string");

  EXPECT_EQ(from_value<std::uint64_t>(parsed("18446744073709551615")).value(), 18446744073709551615ull);
  EXPECT_EQ(from_value<double>(parsed("12")).value(), 12.0);
  EXPECT_EQ(from_value<std::optional<std::string>>(parsed("null")).value(), std::nullopt);
  EXPECT_EQ(from_value<std::optional<std::string>>(parsed(R"("x")")).value(), "x");
}

TEST(Value, DescribeNamesEveryKind) {
  // Numbers are named integer or floating point by their lexeme, and a string is escaped again in
  // the text.
  EXPECT_EQ(describe(Value()), "null");
  EXPECT_EQ(describe(Value::boolean(true)), "boolean `true`");
  EXPECT_EQ(describe(Value::number("7")), "integer `7`");
  EXPECT_EQ(describe(Value::number("7.25")), "floating point `7.25`");
  EXPECT_EQ(describe(Value::string("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe(Value::array()), "sequence");
  EXPECT_EQ(describe(Value::object()), "map");
}

}  // namespace
}  // namespace torvane::json
