/*
 * Checks plain_log against a table of inputs. Each input is compared with its expected plain text,
 * and the output must never be longer than the input.
 */
#include "execution/plain_log.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::execution {
namespace {

// One row of the table; `name` is streamed into each failed expectation so the failing row can be
// found.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(PlainLog, RemovesEscapeSequencesAndControls) {
  using namespace std::string_literals;
  // In the OSC rows, an ESC not followed by a backslash stays part of the command, so
  // "\x1b]0;a\x1b\x1b\\b" ends only at the second ESC. The C1 row drops U+0085, while U+00A0, just
  // past the dropped range, is kept.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"colour codes", "\x1b[1;31mred\x1b[0m", "red"},
      {"window title ended by BEL", "\x1b]0;my title\aword", "word"},
      {"hyperlink ended by ESC backslash", "\x1b]8;;http://x\x1b\\link", "link"},
      {"ESC inside an OSC is dropped, then BEL ends it", "\x1b]0;a\x1bz\ab", "b"},
      {"ESC ESC backslash inside an OSC ends it", "\x1b]0;a\x1b\x1b\\b", "b"},
      {"unterminated OSC drops the rest", "keep\x1b]0;title", "keep"},
      {"line breaks and tabs stay", "a\r\nb\tc\nd", "a\r\nb\tc\nd"},
      {"NUL and DEL vanish", "a"s + '\0' + "b\x7f" "c", "abc"},
      {"lone ESC at the end", "done\x1b", "done"},
      {"unterminated CSI drops the rest", "keep\x1b[12;34", "keep"},
      {"other escape drops one character", "\x1b(Bx", "Bx"},
      {"ESC then a multi-byte character drops that character", "\x1b\xC3\xA9x", "x"},
      {"CSI parameters are scalar values", "\x1b[\xF0\x9F\x98\x80mok", "ok"},
      {"C1 NEXT LINE vanishes", "a\xC2\x85" "b", "ab"},
      {"accents and emoji survive", "caf\xC3\xA9 \xF0\x9F\x9A\x80\xC2\xA0", "caf\xC3\xA9 \xF0\x9F\x9A\x80\xC2\xA0"},
      {"bell and backspace outside sequences", "a\ab\bc", "abc"},
      {"bytes that are not UTF-8 stay", "a\xFF\xE2\x82" "b", "a\xFF\xE2\x82" "b"},
  };
  for (const auto& c : cases) {
    const std::string got = plain_log(c.input);
    EXPECT_EQ(got, c.expected) << c.name;
    // Checks the header's promise that removing sequences can only shorten the text.
    EXPECT_LE(got.size(), c.input.size()) << c.name;
  }
}

}  // namespace
}  // namespace torvane::execution
