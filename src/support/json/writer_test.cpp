/*
 * Checks Writer output byte for byte. It covers the escape chosen for each character class,
 * escapes found at every offset across the bulk scan's block width, and one U+FFFD for each
 * maximal invalid UTF-8 subpart. It also covers number formatting and comma placement in nested
 * containers. Several cases read the output back with from_text, showing that it parses and, for
 * doubles, round-trips to the same value.
 */
#include "support/json/writer.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/json/read_text.hpp"

namespace torvane::json {
namespace {

// Writes one string value into a fresh writer and returns the text, quotes included.
std::string written(std::string_view text) {
  Writer out;
  out.string(text);
  return out.take();
}

TEST(Writer, EscapesExactlyTheQuoteBackslashAndControls) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},                     // slash and DEL raw
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},  // UTF-8 raw
      {"line\nbreak\ttab\"quote\x01", R"("line\nbreak\ttab\"quote\u0001")"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.input), c.expected) << c.input;
}

TEST(Writer, EscapesFoundPastTheBulkScanWidth) {
  // The scan moves in blocks; escapes at every offset of a long text must
  // still be found, and clean spans copied whole.
  std::string long_text(100, 'x');
  // The offsets sit on both sides of the 16-, 32- and 64-byte boundaries, plus the first and last
  // bytes of the 100-byte text.
  for (std::size_t at : {0, 15, 16, 31, 32, 47, 63, 64, 99}) {
    std::string input = long_text;
    input[at] = '"';
    // The expected text is the input with the quote at `at` replaced by backslash-quote, wrapped
    // in quotes.
    std::string expected = "\"" + long_text.substr(0, at) + "\\\"" + long_text.substr(at + 1) + "\"";
    EXPECT_EQ(written(input), expected) << at;
  }
}

TEST(Writer, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  // Replacements are counted per maximal subpart. A lead whose next byte cannot continue it is a
  // subpart alone, as in the surrogate and overlong rows, where each following byte is another
  // stray. A well-started but truncated sequence such as E2 82 is a single subpart.
  const Case cases[] = {
      {"a\x80z", "a" + kFffd + "z"},                           // lone continuation
      {"\xC0\xAF", kFffd + kFffd},                             // overlong lead never valid
      {"\xE2\x82", kFffd},                                      // truncated at the end
      {"\xE2\x82z", kFffd + "z"},                               // truncated before ASCII
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},                  // surrogate: lead then two strays
      {"\xF0\x9F\x98", kFffd},                                  // three of four
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},      // above U+10FFFF
      {"\xF5", kFffd},
      {"\xE0\x9F\x80", kFffd + kFffd + kFffd},                  // overlong three-byte
      {"\xF1\x80\x80\xE1\x80\xC2", kFffd + kFffd + kFffd},      // WHATWG example
      {"ok\xC3\xA9\xFF", "ok\xC3\xA9" + kFffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.input), "\"" + c.expected + "\"");
    // What is written reads back.
    EXPECT_TRUE(from_text<std::string>(written(c.input)).has_value());
  }
}

TEST(Writer, NumbersUseTheShortestRoundTripForm) {
  struct Case {
    double value;
    std::string expected;
  };
  // 12.0 prints as 12 with no fraction, and 1e300 keeps the e+300 form; unlike
  // unexpected::floating, the writer adds no .0 and keeps the plus.
  const Case cases[] = {
      {0.1, "0.1"}, {12.0, "12"}, {-2.5, "-2.5"}, {1.0 / 3.0, "0.3333333333333333"}, {1e300, "1e+300"},
  };
  for (const Case& c : cases) {
    Writer out;
    out.f64(c.value);
    EXPECT_EQ(out.text(), c.expected);
    auto back = from_text<double>(out.text());
    ASSERT_TRUE(back.has_value());
    // Exact equality holds because to_chars gives the shortest text that parses back to the same
    // double.
    EXPECT_EQ(*back, c.value);
  }
}

TEST(Writer, NonFiniteDoublesAreNull) {
  for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    Writer out;
    out.f64(value);
    EXPECT_EQ(out.text(), "null");
  }
}

TEST(Writer, SeparatesValuesWithoutWhitespace) {
  Writer out;
  out.begin_object();
  out.key("a");
  out.begin_array();
  // The largest u64 checks that the 24-byte buffer holds all 20 digits.
  out.u64(18446744073709551615ull);
  out.i64(-5);
  out.begin_object();
  out.end_object();
  out.boolean(true);
  out.null();
  out.end_array();
  // A key is escaped like any string, so its newline becomes \n.
  out.key("b\n");
  out.string("");
  out.end_object();
  EXPECT_EQ(out.text(), R"({"a":[18446744073709551615,-5,{},true,null],"b\n":""})");
}

TEST(Writer, NestsTextWrittenEarlier) {
  Writer out;
  out.begin_object();
  out.key("id");
  // raw takes a number's source text as well as a nested value, and both get the same comma
  // handling as other values.
  out.raw("7");
  out.key("value");
  out.raw(R"({"x":[1,2]})");
  out.end_object();
  EXPECT_EQ(out.text(), R"({"id":7,"value":{"x":[1,2]}})");
}

}  // namespace
}  // namespace torvane::json
