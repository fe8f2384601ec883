/*
 * Tests both paths of action_label: lookup in the known-name table with ASCII case ignored, and
 * the splitting of any other name into capitalised words. Each failure is reported with the input
 * name that caused it.
 */
#include "projects/action_label.hpp"

#include <gtest/gtest.h>

namespace torvane::projects {
namespace {

TEST(ActionLabel, KnownNamesAreLookedUpWithAsciiCaseIgnored) {
  // "Start" and "DB:Reset" show that lookup happens after lower-casing. "db:seed" and "type-check"
  // show that a known name is matched whole, before any split at its separators.
  const std::pair<const char*, const char*> cases[] = {
      {"dev", "Run Dev"},          {"Start", "Run Dev"},          {"SERVE", "Run Dev"},
      {"build", "Build"},          {"test", "Run Tests"},         {"tests", "Run Tests"},
      {"check", "Run Tests"},      {"lint", "Run Linter"},        {"fmt", "Format Code"},
      {"format", "Format Code"},   {"types", "Type Check"},       {"typecheck", "Type Check"},
      {"type-check", "Type Check"}, {"seed", "Seed Database"},    {"db:seed", "Seed Database"},
      {"db-seed", "Seed Database"}, {"migrate", "Run Migrations"}, {"migration", "Run Migrations"},
      {"db:migrate", "Run Migrations"}, {"DB:Reset", "Reset Database"}, {"reset-db", "Reset Database"},
      {"gen", "Generate Types"},   {"generate", "Generate Types"}, {"storybook", "Open Storybook"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(action_label(name), label) << name;
}

TEST(ActionLabel, OtherNamesAreSplitIntoCapitalisedWords) {
  // "::a__b-" has separators at both ends and doubled, so empty pieces must be dropped. The
  // non-ASCII cases show that only ASCII letters are lower-cased, while the first character of
  // each piece is still upper-cased.
  const std::pair<const char*, const char*> cases[] = {
      {"e2e", "E2e"},
      {"lint:fix", "Lint Fix"},
      {"db--reset", "Db Reset"},
      {"deploy:prod", "Deploy Prod"},
      {"test:unit", "Test Unit"},
      {"::a__b-", "A B"},
      {"Build:Docs", "Build Docs"},     // lower-cased first
      {"my script", "My script"},       // blanks do not split
      {"ßtraße", "SStraße"},            // full upper-casing of the first character
      {"éclair:ÉTÉ", "Éclair ÉtÉ"},     // only ASCII letters are lower-cased
      {"", ""},
      {":-_", ""},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(action_label(name), label) << name;
}

}  // namespace
}  // namespace torvane::projects
