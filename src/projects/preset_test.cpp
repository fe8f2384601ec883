/*
 * Checks preset in three ways. A table of categories is tested against the flags each must set,
 * including a lowercase "deploy" and an empty category that get nothing special. A full comparison
 * with a default-built Preset catches any other field being set. Ids must be distinct version 4
 * UUIDs.
 */
#include "projects/preset.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace torvane::projects {
namespace {

TEST(Preset, CategorySetsConfirmationPinningAndPersistence) {
  struct Case {
    const char* category;
    bool confirmation;
    const char* mode;
    bool pinned;
    bool persistent;
  };
  const Case cases[] = {
      {"Deploy", true, "Only in Production", true, false},
      {"Development", false, "Never", true, true},
      {"Test", false, "Never", true, false},
      {"Build", false, "Never", true, false},
      {"deploy", false, "Never", false, false},  // compared exactly
      {"Maintenance", false, "Never", false, false},
      {"", false, "Never", false, false},
  };
  for (const Case& c : cases) {
    const models::Preset action = preset("Name", "cmd", c.category);
    EXPECT_EQ(action.category, c.category);
    EXPECT_EQ(action.confirmation, c.confirmation) << c.category;
    EXPECT_EQ(action.confirmation_mode, c.mode) << c.category;
    EXPECT_EQ(action.pinned, c.pinned) << c.category;
    EXPECT_EQ(action.persistent, c.persistent) << c.category;
  }
}

TEST(Preset, OtherFieldsTakeTheirDefaults) {
  const models::Preset action = preset("Run Dev", "npm run 'dev'", "Development");
  models::Preset expected;
  // The id is random, so it is copied from the result; every other field must equal a default
  // Preset's apart from those set below.
  expected.id = action.id;
  expected.name = "Run Dev";
  expected.command = "npm run 'dev'";
  expected.category = "Development";
  expected.icon = "Terminal";
  expected.environment = "Local";
  expected.confirmation_mode = "Never";
  expected.pinned = true;
  expected.persistent = true;
  EXPECT_EQ(action, expected);
}

TEST(Preset, EachGetsANewVersion4Id) {
  // Lowercase hex, version digit 4, variant digit 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const models::Preset first = preset("a", "b", "c");
  const models::Preset second = preset("a", "b", "c");
  EXPECT_TRUE(std::regex_match(first.id, uuid)) << first.id;
  // Two calls with identical arguments must still differ.
  EXPECT_NE(first.id, second.id);
}

}  // namespace
}  // namespace torvane::projects
