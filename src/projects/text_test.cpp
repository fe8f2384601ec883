#include "projects/text.hpp"

#include <gtest/gtest.h>

namespace torvane::projects {
namespace {

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xe2\x82", "\xef\xbf\xbd"},                         // one truncated sequence
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},              // overlong: two
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: three
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82x", "\xef\xbf\xbdx"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decode_lossy(input), expected);
    EXPECT_EQ(is_utf8(input), input == expected);
  }
  EXPECT_TRUE(is_utf8("\xf0\x9f\x98\x80"));
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(ascii_lower("AbÉ-Z"), "abÉ-z");
  EXPECT_TRUE(equal_ignoring_ascii_case("Build", "bUILD"));
  EXPECT_FALSE(equal_ignoring_ascii_case("É", "é"));
  EXPECT_EQ(unicode_lower("ÉTÉ DB Seed"), "été db seed");
  EXPECT_EQ(upper_first("ßa"), "SSa");
  EXPECT_EQ(upper_first("été"), "Été");
  EXPECT_EQ(upper_first("1x"), "1x");
  EXPECT_EQ(upper_first("istanbul"), "Istanbul");  // root locale, no dotted I
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\u00a0name\u3000 "), "name");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("a b"), "a b");
  const std::vector<std::string_view> words = split_whitespace("  db\u2003seed  x ");
  EXPECT_EQ(words, (std::vector<std::string_view>{"db", "seed", "x"}));
  EXPECT_TRUE(split_whitespace("   ").empty());
}

}  // namespace
}  // namespace torvane::projects
