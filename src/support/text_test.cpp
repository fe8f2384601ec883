/*
 * Checks the UTF-8 helpers of support/text against fixed inputs. It covers lossy decoding and
 * validity, decoding one unit, iteration with byte offsets, encoding, cuts bounded by bytes or by
 * scalar count that never split a character, root-locale case mapping, trimming and the whitespace
 * and line splitters. Ill-formed bytes recur throughout: a truncated sequence must count as one
 * unit, and each stray continuation byte as a unit of its own.
 */
#include "support/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

// The UTF-8 bytes of the replacement character, which the expected outputs splice in wherever a
// unit is ill-formed.
const std::string kFffd = "\xEF\xBF\xBD";

std::string replacements(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFffd;
  return out;
}

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

// One U+FFFD per maximal subpart of an ill-formed sequence.
TEST(DecodeLossy, OneReplacementPerMaximalSubpart) {
  // Each case pairs raw bytes with the decoded text, so the number of replacements in expected is
  // the number of units the decoder must find.
  const std::vector<LossyCase> cases = {
      {"valid text is unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"truncated 3-byte sequence is one unit", "a\xE2\x82z", "a" + kFffd + "z"},
      {"truncated 4-byte sequence at the end", "a\xF0\x9F\x98", "a" + kFffd},
      {"lone lead at the end", "a\xC3", "a" + kFffd},
      {"stray continuation bytes count one each", "\x80\x80", replacements(2)},
      {"overlong 2-byte form: C0 and its continuation", "\xC0\xAF", replacements(2)},
      {"overlong 3-byte form is refused at the second byte", "\xE0\x80\xAF", replacements(3)},
      {"surrogate D800 encoded: ED then two strays", "\xED\xA0\x80", replacements(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replacements(4)},
      {"F5 is never a lead", "\xF5\x80", replacements(2)},
      {"lead followed by ASCII keeps the ASCII", "\xE2(", kFffd + "("},
      // The example of the Unicode standard, section 3.9 (U+FFFD substitution).
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(c.input), c.expected) << c.name;
    // Input counts as valid exactly when lossy decoding leaves it byte-for-byte unchanged, so
    // every case also pins is_valid_utf8 without a second table.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
  }
}

TEST(DecodeAt, ReadsScalarValuesAndUnitLengths) {
  // Decoded holds the scalar, the bytes consumed and whether they were well-formed; a truncated
  // unit reports its own length, two here, with the replacement scalar.
  EXPECT_EQ(decode_at("\xF0\x9F\x98\x80", 0), (Decoded{U'\U0001F600', 4, true}));
  EXPECT_EQ(decode_at("\xE2\x82\xAC", 0), (Decoded{U'\u20AC', 3, true}));
  EXPECT_EQ(decode_at("\xE2\x82", 0), (Decoded{kReplacementCharacter, 2, false}));
  // An encoded replacement character is itself valid, so the flag, not the scalar, tells a real
  // one from a substituted one.
  EXPECT_EQ(decode_at("\xEF\xBF\xBD", 0), (Decoded{kReplacementCharacter, 3, true}));
}

TEST(Scalars, IteratesCharactersWithTheirOffsets) {
  const std::string text = "a\xC3\xA9\xE2\x82z\xF0\x9F\x98\x80";
  std::vector<char32_t> seen;
  std::vector<std::size_t> offsets;
  Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    seen.push_back((*it).scalar);
    // position() is the byte offset where the current unit starts, read from the iterator rather
    // than from the dereferenced value.
    offsets.push_back(it.position());
  }
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'\u00E9', kReplacementCharacter, U'z',
                                         U'\U0001F600'}));
  // The offsets trace the unit lengths: a at 0 takes one byte, the next character two, the
  // truncated unit two and z one, so the last character starts at 6.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 5, 6}));
}

TEST(AppendUtf8, EncodesEveryLengthAndReplacesNonScalars) {
  std::string out;
  for (char32_t c : {U'\x41', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string bad;
  // A surrogate and a value past the scalar range are not scalar values, so each is written as one
  // replacement rather than rejected.
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(bad, replacements(2));
}

TEST(CharacterCuts, NeverSplitACharacter) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string text = "ab" + euro + "cd";
  EXPECT_EQ(prefix_within(text, 2), "ab");
  // A limit of 3 or 4 bytes would end inside the three-byte character, so the cut falls back to
  // the two ASCII bytes; at 5 the whole character fits.
  EXPECT_EQ(prefix_within(text, 3), "ab");
  EXPECT_EQ(prefix_within(text, 4), "ab");
  EXPECT_EQ(prefix_within(text, 5), "ab" + euro);
  EXPECT_EQ(prefix_within(text, 100), text);
  EXPECT_EQ(prefix_within(text, 0), "");

  EXPECT_EQ(suffix_within(text, 2), "cd");
  EXPECT_EQ(suffix_within(text, 3), "cd");
  EXPECT_EQ(suffix_within(text, 4), "cd");
  EXPECT_EQ(suffix_within(text, 5), euro + "cd");
  EXPECT_EQ(suffix_within(text, 100), text);
}

TEST(CharacterCuts, TreatIllFormedUnitsAsCharacters) {
  // A truncated sequence is one character; a run of stray continuation bytes
  // is one character per byte, so a cut may fall between them.
  const std::string truncated = "a\xE2\x82" "b";
  EXPECT_EQ(prefix_within(truncated, 2), "a");
  EXPECT_EQ(suffix_within(truncated, 2), "b");
  const std::string strays = "a\x80\x80\x80\x80\x80";
  // Four bytes fit the a and three strays; each stray is a whole unit, so the cut may stop between
  // them.
  EXPECT_EQ(prefix_within(strays, 4), "a\x80\x80\x80");
  EXPECT_EQ(suffix_within(strays, 2), "\x80\x80");
}

TEST(PrefixScalars, CountsScalarValuesNotBytes) {
  const std::string text = "\xC3\xA9\xF0\x9F\x98\x80" "abc";
  // A limit of 2 keeps two characters spanning six bytes, so the limit counts characters, not
  // bytes.
  EXPECT_EQ(prefix_scalars(text, 2), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(prefix_scalars(text, 3), "\xC3\xA9\xF0\x9F\x98\x80" "a");
  EXPECT_EQ(prefix_scalars(text, 50), text);
  EXPECT_EQ(prefix_scalars(text, 0), "");
}

TEST(CaseMapping, UsesFullMappingWithTheRootLocale) {
  EXPECT_EQ(to_lower("PERMISSION Denied"), "permission denied");
  // İ lower-cases to i + COMBINING DOT ABOVE, not to a plain i.
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(to_lower("\xCE\x91\xCE\xA3"), "\xCE\xB1\xCF\x82");  // final sigma
  EXPECT_EQ(to_upper("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(to_upper("i"), "I");  // root locale, not Turkish
  EXPECT_EQ(to_lower(""), "");
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\n a b \r\n"), "a b");
  // NO-BREAK SPACE and IDEOGRAPHIC SPACE are White_Space.
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
  // ZERO WIDTH SPACE is not.
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim(" \xC2\xA0 "), "");
  // An ill-formed byte is not white space, so trimming stops at it and keeps it.
  EXPECT_EQ(trim(" \x80 "), "\x80");
}

using Views = std::vector<std::string_view>;

TEST(SplitWhitespace, GivesTheRunsBetweenWhiteSpace) {
  EXPECT_EQ(split_whitespace("  a\xE2\x80\x83" "b\xC2\xA0" "c \n"), (Views{"a", "b", "c"}));
  // An ill-formed unit belongs to its word.
  EXPECT_EQ(split_whitespace("x\x80 \xFFy"), (Views{"x\x80", "\xFFy"}));
  // Empty or all-space input yields no views at all, never one empty view.
  EXPECT_EQ(split_whitespace(""), Views{});
  EXPECT_EQ(split_whitespace(" \t\xE3\x80\x80 "), Views{});
  EXPECT_EQ(split_whitespace("  db\u2003seed\u00a0x "), (std::vector<std::string_view>{"db", "seed", "x"}));
  EXPECT_EQ(split_whitespace("one"), std::vector<std::string_view>{"one"});
  EXPECT_TRUE(split_whitespace(" \t\n ").empty());
}

TEST(SplitLines, DropsTheCarriageReturnBeforeEachFeed) {
  // Only a feed ends a line. A carriage return directly before it is dropped, a lone one inside a
  // line is kept, and the final feed opens no empty last line.
  EXPECT_EQ(split_lines("a\r\n\nb\rc\n"), (Views{"a", "", "b\rc"}));
  // A trailing carriage return with no feed after it is dropped too.
  EXPECT_EQ(split_lines("last\r"), Views{"last"});
  EXPECT_EQ(split_lines("\n"), Views{""});
  // Empty input has no lines, while a single feed gives one empty line.
  EXPECT_EQ(split_lines(""), Views{});
}

}  // namespace
}  // namespace torvane::support
