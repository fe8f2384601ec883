/*
 * Checks that only A to Z is folded and that upper_first expands ß to SS, leaves digits and empty
 * text alone, and maps i to a plain I.
 */
#include "projects/text.hpp"

#include <gtest/gtest.h>

namespace torvane::projects {
namespace {

TEST(Text, CaseRules) {
  EXPECT_EQ(ascii_lower("AbÉ-Z"), "abÉ-z");
  EXPECT_TRUE(equal_ignoring_ascii_case("Build", "bUILD"));
  EXPECT_FALSE(equal_ignoring_ascii_case("É", "é"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Build", "Builds"));
  EXPECT_EQ(upper_first("ßa"), "SSa");
  EXPECT_EQ(upper_first("été"), "Été");
  EXPECT_EQ(upper_first("1x"), "1x");
  EXPECT_EQ(upper_first("istanbul"), "Istanbul");  // root locale, no dotted I
  EXPECT_EQ(upper_first(""), "");
}

}  // namespace
}  // namespace torvane::projects
