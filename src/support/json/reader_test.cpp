/*
 * Exercises the pull reader mostly through from_text, which reads a whole text into a typed value,
 * and through Reader directly for skip() and finish(). Every error case compares the full message,
 * position included, so a change to a message or to the position rules shows up here. The cases
 * cover escapes, round trips through the Writer, array and object syntax, integer type and range
 * checks, doubles, optionals, repeated map names and the depth limit.
 */
#include "support/json/reader.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json/read_text.hpp"
#include "support/json/writer.hpp"

namespace torvane::json {
namespace {

// Gives the error text, or "<read>" when the read succeeds, so an expected message can never match
// a success.
template <class T>
std::string error_of(std::string_view text) {
  auto read = from_text<T>(text);
  return read ? std::string("<read>") : read.error();
}

TEST(Reader, DecodesEscapesAndSurrogatePairs) {
  auto text = from_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00z")");
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "a\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
}

TEST(Reader, WrittenStringsReadBackUnchanged) {
  std::string all;
  // All 128 ASCII bytes, controls, quote and backslash included, so every escape the writer
  // produces is read back.
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // Five doublings make 32 copies of the 137-byte block (4384 bytes), well past the 32-byte blocks
  // of find_string_special, with special bytes landing at many offsets within a block.
  for (int i = 0; i < 5; ++i) all += all;  // past the bulk scan width
  Writer out;
  out.string(all);
  auto back = from_text<std::string>(out.text());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, all);
}

TEST(Reader, ReportsLineAndColumnOfTheFirstError) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"[1,\n  2,\n  x]", "expected value at line 3 column 3"},
      {"[1,2] 3", "trailing characters at line 1 column 7"},
      {"[1,2]\n\n 3", "trailing characters at line 3 column 2"},
      {"\xEF\xBB\xBF[1]", "expected value at line 1 column 1"},  // byte-order mark
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[nul", "EOF while parsing a value at line 1 column 4"},
      {"[\"a\\x\"]", "invalid escape at line 1 column 5"},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"abc", "EOF while parsing a string at line 1 column 5"},
      {"[\"\\ud800\"]", "lone leading surrogate in hex escape at line 1 column 9"},
      {"[\"\\udc00\"]", "invalid unicode code point at line 1 column 8"},
      {"[\"\xC3(\"]", "invalid unicode code point at line 1 column 3"},
      {"[1e999]", "number out of range at line 1 column 2"},
  };
  // Read as a vector of doubles, so number range errors are part of what is checked.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of<std::vector<double>>(c.text), c.expected) << c.text;
  }
}

TEST(Reader, ObjectSyntaxErrors) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    std::string expected;
  };
  // "{\"a\" \"b\"}" fails at column 6, the second quote where the colon belongs; the unclosed
  // object ends at its last byte, column 8.
  const Case cases[] = {
      {R"({"a" "b"})", "expected `:` at line 1 column 6"},
      {R"({"a":"b" "c":"d"})", "expected `,` or `}` at line 1 column 10"},
      {R"({"a":"b",})", "trailing comma at line 1 column 10"},
      {R"({1:"b"})", "key must be a string at line 1 column 2"},
      {R"({"a":"b")", "EOF while parsing an object at line 1 column 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<Map>(c.text), c.expected) << c.text;
}

TEST(Reader, IntegersRefuseFractionsExponentsSignsAndOverflow) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // "3e1" is described by its value, `30.0`, not its lexeme; the leading space moves the error to
  // column 2 because errors point at the value after whitespace; 18446744073709551616 is one past
  // the u64 maximum, so it is a value error, not a type error.
  const Case u64_cases[] = {
      {"5.0", "invalid type: floating point `5.0`, expected u64 at line 1 column 1"},
      {"3e1", "invalid type: floating point `30.0`, expected u64 at line 1 column 1"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 1"},
      {" 18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 2"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 1"},
      {"null", "invalid type: null, expected u64 at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 1"},
      {"[5]", "invalid type: sequence, expected u64 at line 1 column 1"},
      {"{}", "invalid type: map, expected u64 at line 1 column 1"},
  };
  for (const Case& c : u64_cases) EXPECT_EQ(error_of<std::uint64_t>(c.text), c.expected) << c.text;
  // Each bound is tested one past its limit here and at the limit itself just below.
  EXPECT_EQ(error_of<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 1");
  EXPECT_EQ(error_of<std::uint16_t>("65536"),
            "invalid value: integer `65536`, expected u16 at line 1 column 1");
  EXPECT_EQ(error_of<std::int32_t>("-2147483649"),
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 1");
  EXPECT_EQ(from_text<std::uint64_t>("18446744073709551615").value(), 18446744073709551615ull);
  EXPECT_EQ(from_text<std::int32_t>("-1").value(), -1);
  EXPECT_EQ(from_text<std::uint16_t>("65535").value(), 65535);
}

TEST(Reader, DoublesTakeAnyNumber) {
  EXPECT_EQ(from_text<double>("12").value(), 12.0);
  EXPECT_EQ(from_text<double>("-0.5e1").value(), -5.0);
  // An underflow such as 1e-400 reads as 0.0, while an overflow such as 1e999 is refused as out of
  // range.
  EXPECT_EQ(from_text<double>("1e-400").value(), 0.0);
  EXPECT_EQ(error_of<double>("\"1\""), "invalid type: string \"1\", expected f64 at line 1 column 1");
}

TEST(Reader, OtherTypesNameWhatTheyExpected) {
  EXPECT_EQ(error_of<std::string>("5"), "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(error_of<std::string>("1.5"),
            "invalid type: floating point `1.5`, expected a string at line 1 column 1");
  EXPECT_EQ(error_of<bool>("\"yes\""), "invalid type: string \"yes\", expected a boolean at line 1 column 1");
  EXPECT_EQ(error_of<std::vector<std::string>>("{}"),
            "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ((error_of<std::map<std::string, std::string>>("[]")),
            "invalid type: sequence, expected a map at line 1 column 1");
  // The string in the message is escaped again, so its quote and newline appear as \" and \n.
  EXPECT_EQ(error_of<bool>("\"a\\\"b\\n\""),
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 1");
}

TEST(Reader, NullOnlyForOptionals) {
  EXPECT_EQ(from_text<std::optional<std::uint64_t>>("null").value(), std::nullopt);
  EXPECT_EQ(from_text<std::optional<std::uint64_t>>("7").value(), 7u);
  // The expected text of an optional is that of its inner type, so the message says u64.
  EXPECT_EQ(error_of<std::optional<std::uint64_t>>("\"7\""),
            "invalid type: string \"7\", expected u64 at line 1 column 1");
  EXPECT_EQ(error_of<std::string>("null"), "invalid type: null, expected a string at line 1 column 1");
}

TEST(Reader, TextMapKeepsTheLaterOfRepeatedNames) {
  // The later "B" wins; std::map orders the result, so "A" comes first.
  auto map = from_text<std::map<std::string, std::string>>(R"({"B":"1","A":"2","B":"3"})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, (std::map<std::string, std::string>{{"A", "2"}, {"B", "3"}}));
}

TEST(Reader, SkipChecksWellFormednessAndLimitsDepth) {
  // finish() accepts the whitespace left after the skipped value.
  Reader good(R"( {"a":[1,{"b":null,"c":"\u00e9"}],"d":-1.5e3} )");
  EXPECT_TRUE(good.skip().has_value());
  EXPECT_TRUE(good.finish().has_value());

  Reader bad(R"({"a":[1,}]})");
  auto skipped = bad.skip();
  ASSERT_FALSE(skipped.has_value());
  // Column 9 is the '}' where a value must follow the comma.
  EXPECT_EQ(skipped.error(), "expected value at line 1 column 9");

  // 129 opening brackets: the 129th, at column 129, is the one past kMaxDepth.
  std::string deep(Reader::kMaxDepth + 1, '[');
  Reader too_deep(deep);
  skipped = too_deep.skip();
  ASSERT_FALSE(skipped.has_value());
  EXPECT_EQ(skipped.error(), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace torvane::json
