/*
 * Tests that the JSON sent to the page carries each action's derived "effectiveRisk" and
 * "protected" keys, and that those keys never enter the stored record. The first test walks a
 * table of policy cases read from the source tree, builds a one-action project per case with
 * action_of, and compares the keys in project_json and presets_json output with the case's
 * expected values. The second serializes one project for storage and for the page, then reads the
 * page form back both from text and from a parsed value and checks it against the stored record.
 */
#include "app/wire.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/json/value.hpp"

namespace torvane::app {
namespace {

// A file that cannot be opened gives empty text here rather than an exception, so the failure
// shows up at the parse that follows.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// A case that leaves a field out gets the fallback, the same default the page's factory gives.
std::string text_or(const json::Value& fields, std::string_view key, std::string fallback) {
  const json::Value* value = fields.find(key);
  return value != nullptr ? value->text() : fallback;
}

// A missing key reads as false.
bool flag_or(const json::Value& fields, std::string_view key) {
  const json::Value* value = fields.find(key);
  return value != nullptr && value->as_bool();
}

// An action as the page's new-action factory makes one, with the fields a
// case of the shared table gives.
models::Preset action_of(const json::Value& fields) {
  models::Preset preset;
  preset.id = "a1";
  preset.name = "Act";
  preset.command = "true";
  preset.category = "Custom";
  preset.icon = "Terminal";
  preset.environment = text_or(fields, "environment", "Local");
  preset.confirmation = flag_or(fields, "confirmation");
  preset.confirmation_mode = text_or(fields, "confirmationMode", "Never");
  preset.dangerous = flag_or(fields, "dangerous");
  preset.policy.risk = text_or(fields, "policyRisk", "");
  return preset;
}

// Throws instead of returning null, so a table entry without a needed key fails the test with that
// key's name.
const json::Value& member(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  if (found == nullptr) throw std::runtime_error("missing " + std::string(key));
  return *found;
}

// The page is sent each action's risk and protection as the engine rates it;
// the browser demo's test reads the same table (ui/src/demo/action_rating.test.ts).
TEST(Wire, ProjectsCarryEachActionsRiskAndProtectionAsTheEngineDecidesThem) {
  // The TORVANE_SOURCE_DIR literal and the relative path join into one string, so the table is
  // read from the source tree whatever the test's working directory.
  auto table = json::parse(read_file(TORVANE_SOURCE_DIR "/tests/data/action_policies.json"));
  ASSERT_TRUE(table.has_value()) << table.error();
  for (const json::Value& item : table->items()) {
    if (item.is_string()) continue;  // a comment
    const std::string name = member(item, "case").text();
    models::Project project;
    project.id = "p1";
    project.name = "Quillmere";
    project.commands = {action_of(member(item, "action"))};
    // Both lists hold the same action, so each is checked against the same expected rating.
    project.suggestions = project.commands;

    auto sent = json::parse(project_json(project));
    ASSERT_TRUE(sent.has_value()) << sent.error();
    for (std::string_view list : {"commands", "suggestions"}) {
      // Each project holds exactly one action, so only the first item is read.
      const json::Value& action = member(*sent, list).items().at(0);
      EXPECT_EQ(member(action, "effectiveRisk").text(), member(item, "risk").text()) << name << " " << list;
      EXPECT_EQ(member(action, "protected").as_bool(), member(item, "protected").as_bool())
          << name << " " << list;
    }
    // Actions sent outside a project (presets_json) must carry the same rating; only the risk is
    // compared here.
    auto listed = json::parse(presets_json(project.commands));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(member(listed->items().at(0), "effectiveRisk").text(), member(item, "risk").text()) << name;
  }
}

TEST(Wire, TheDerivedKeysStayOutOfTheRecordAndAreSkippedWhenItIsRead) {
  models::Project project;
  project.id = "p1";
  project.name = "Quillmere";
  models::Preset deploy;
  deploy.id = "d1";
  deploy.name = "Deploy";
  deploy.command = "./deploy.sh";
  deploy.environment = "Production";
  project.commands = {deploy};

  // The quotes around "protected" make the search match a key of that name, not other text
  // containing the word.
  const std::string stored = project.serialize();
  EXPECT_EQ(stored.find("effectiveRisk"), std::string::npos);
  EXPECT_EQ(stored.find("\"protected\""), std::string::npos);

  // What the page sends back (save_project) and a row an older build reads
  // hold the same record.
  const std::string sent = project_json(project);
  EXPECT_NE(sent.find(R"("policy":{)"), std::string::npos);
  // A Production action with no policy risk is rated production_critical and protected; the
  // closing brace in the match shows the derived keys come last in the action's object.
  EXPECT_NE(sent.find(R"("effectiveRisk":"production_critical","protected":true})"), std::string::npos);
  auto from_text = models::Project::parse(sent);
  ASSERT_TRUE(from_text.has_value()) << from_text.error();
  // Reading the page's text must give back the same project, so the derived keys are skipped on
  // the way in.
  EXPECT_EQ(*from_text, project);
  auto value = json::parse(sent);
  ASSERT_TRUE(value.has_value());
  // The parsed-value path is checked too, by comparing its serialized form with the stored text.
  auto from_value = models::Project::from_value(*value);
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_EQ(from_value->serialize(), stored);
}

}  // namespace
}  // namespace torvane::app
