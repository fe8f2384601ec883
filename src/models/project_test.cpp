/*
 * Tests the two ways a Project is read from JSON: Project::parse straight from text, and
 * json::parse followed by Project::from_value. The two paths must refuse bad input with the same
 * messages, except that the text path adds a " at line L column C" suffix. They part ways only on
 * repeated keys and too-long arrays. Small builders assemble project texts by concatenation so
 * each case changes one key. Further tests cover defaults, exact written bytes, env ordering,
 * array forms, the lenient parse_stored reading and deep clone.
 */
#include "models/project.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/json/value.hpp"

namespace torvane::models {
namespace {

// Every one of the seven git keys, with main as branch; this is the default git argument of
// project().
const std::string kGit =
    R"({"branch":"main","commit":"abc","message":"init","remote":"","changes":0,"ahead":0,"behind":0})";

// A preset with only its ten required keys, before its closing brace.
const std::string kPresetOpen =
    R"({"id":"a1","name":"Dev","command":"npm run dev","cwd":"/p","category":"Development",)"
    R"("environment":"Local","confirmation":false,"persistent":true,"concurrent":false,"env":{})";

// kPresetOpen ends at `"env":{}` with no comma, so any extra text must begin with a comma. Callers
// that strip the last two characters (the `{}`) supply their own env value plus the preset's
// closing brace.
std::string preset(const std::string& extra = "") { return kPresetOpen + extra + "}"; }

// The commands text lands between the array brackets, and extra (which must begin with a comma)
// goes after envFiles. No suggestions key is written, so readers must accept it missing.
std::string project(const std::string& commands, const std::string& extra = "",
                    const std::string& git = kGit) {
  return R"({"id":"p1","name":"Demo","path":"/p","description":"","technologies":["node"],)"
         R"("packageManager":"npm","git":)" + git + R"(,"commands":[)" + commands +
         R"(],"favorite":false,"group":"","color":"blue","envFiles":[".env"])" + extra + "}";
}

// The exact bytes a preset built from only its required keys is written back as. Every key appears
// in record order with its default, including the full policy object.
const std::string kPresetWritten =
    R"({"id":"a1","name":"Dev","description":"","command":"npm run dev","cwd":"/p",)"
    R"("category":"Development","icon":"","environment":"Local","confirmation":false,)"
    R"("confirmationMode":"","dangerous":false,"pinned":false,"sortOrder":0,"keyboardShortcut":"",)"
    R"("persistent":true,"concurrent":false,"env":{},"policy":{"risk":"","concurrency":"",)"
    R"("timeoutSeconds":0,"requiredFiles":[],"requiredTools":[],"requiredEnv":[],)"
    R"("expectedArtifacts":[],"deploymentBranch":"","denyWarnings":false,"impact":"","rollback":""}})";

// The second reading path. A syntax error gets the "unparsable: " prefix, so it can never equal an
// expected from_value message by chance.
Result<Project> from_parsed_value(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected("unparsable: " + value.error());
  return Project::from_value(*value);
}

// Cuts from the first " at line " onward. With no position, find gives npos and substr(0, npos)
// keeps the whole message.
std::string without_position(const std::string& error) { return error.substr(0, error.find(" at line ")); }

TEST(ProjectJson, BothReadersRefuseBadInputWithTheSameMessages) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // For timeoutSeconds, 30.0 and 3e1 both read as the float 30.0, so a decimal point or exponent
  // makes a number non-integral even when its value is whole. "commands as map" swaps the first
  // "[]", which is the commands array because technologies holds "node". "favorite as text"
  // overwrites the five letters of false.
  const Case cases[] = {
      {"empty object", "{}", "missing field `id`"},
      {"first missing in table order", R"({"id":"p1","color":"x"})", "missing field `name`"},
      {"preset without env", project(R"({"id":"a1","name":"Dev","command":"c","cwd":"/p","category":"B",)"
                                     R"("environment":"Local","confirmation":false,"persistent":true,"concurrent":false})"),
       "missing field `env`"},
      {"null policy", project(preset(R"(,"policy":null)")), "invalid type: null, expected struct ExecutionPolicy"},
      {"git lacking behind", project(preset(), "", R"({"branch":"","commit":"","message":"","remote":"","changes":0,"ahead":0})"),
       "missing field `behind`"},
      {"negative ahead", project(preset(), "", R"({"branch":"","commit":"","message":"","remote":"","changes":0,"ahead":-1,"behind":0})"),
       "invalid value: integer `-1`, expected u64"},
      {"timeout with decimal point", project(preset(R"(,"policy":{"timeoutSeconds":30.0})")),
       "invalid type: floating point `30.0`, expected u64"},
      {"timeout with exponent", project(preset(R"(,"policy":{"timeoutSeconds":3e1})")),
       "invalid type: floating point `30.0`, expected u64"},
      {"env value not text", project(kPresetOpen.substr(0, kPresetOpen.size() - 2) + R"({"A":1}})"),
       "invalid type: integer `1`, expected a string"},
      {"env as array", project(kPresetOpen.substr(0, kPresetOpen.size() - 2) + "[]}"),
       "invalid type: sequence, expected a map"},
      {"commands as map", project("").replace(project("").find("[]"), 2, "{}"),
       "invalid type: map, expected a sequence"},
      {"favorite as text", project(preset()).replace(project(preset()).find("false,\"group\""), 5, "\"yes\""),
       "invalid type: string \"yes\", expected a boolean"},
      {"project as text", R"("x")", "invalid type: string \"x\", expected struct Project"},
      {"project as number", "5", "invalid type: integer `5`, expected struct Project"},
      {"project array of 8", R"(["p1","Demo","/p","",[],"",)" + kGit + ",[]]",
       "invalid length 9, expected struct Project with 13 elements"},
      {"short preset array", project(R"(["a1","Dev"])"), "invalid length 3, expected struct Preset with 18 elements"},
      {"short git array", project(preset(), "", R"(["","","","",0,0])"),
       "invalid length 6, expected struct GitInfo with 7 elements"},
  };
  // ASSERT stops the case on success, so the error() calls below are only reached on a failed
  // Result.
  for (const Case& c : cases) {
    auto from_text = Project::parse(c.text);
    ASSERT_FALSE(from_text.has_value()) << c.name;
    EXPECT_EQ(without_position(from_text.error()), c.expected) << c.name;
    // The text path must report where it stopped; the cut message alone does not prove a position
    // was present.
    EXPECT_NE(from_text.error().find(" at line 1 column "), std::string::npos) << c.name;

    auto from_value = from_parsed_value(c.text);
    ASSERT_FALSE(from_value.has_value()) << c.name;
    EXPECT_EQ(from_value.error(), c.expected) << c.name;
  }
}

// A top-level key repeated inside a preset object is refused by the text reader. The value path
// keeps the later one.
TEST(ProjectJson, RepeatedKeysFailFromTextButTheLaterWinsFromAValue) {
  std::string text = project(preset(R"(,"name":"Second")"));
  // The column is 1-based: the character index of the second "name" key's opening quote, plus one.
  EXPECT_EQ(Project::parse(text).error(), "duplicate field `name` at line 1 column " +
                                              std::to_string(text.find(R"("name":"Second")") + 1));
  auto value = from_parsed_value(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->commands.at(0).name, "Second");

  // Inside env a repeated name is no error on either path.
  std::string env = project(kPresetOpen.substr(0, kPresetOpen.size() - 2) + R"({"A":"1","A":"2"}})");
  // Both readers keep "2", the later value.
  EXPECT_EQ(Project::parse(env).value().commands.at(0).env.at("A"), "2");
  EXPECT_EQ(from_parsed_value(env).value().commands.at(0).env.at("A"), "2");
}

// The project array holds 14 items against 13 fields, and the policy array 12 against 11. The text
// reader stops after the last field and reports the next item as trailing characters at that
// item's column. The value reader reports the full length.
TEST(ProjectJson, TooLongArraysFailOnBothPaths) {
  std::string long_project = R"(["p1","Demo","/p","",[],"",)" + kGit + R"(,[],[],false,"","",[],"extra"])";
  EXPECT_EQ(Project::parse(long_project).error(),
            "trailing characters at line 1 column " + std::to_string(long_project.find("\"extra\"") + 1));
  EXPECT_EQ(from_parsed_value(long_project).error(), "invalid length 14, expected fewer elements in array");

  std::string long_policy = project(preset(R"(,"policy":["","",0,[],[],[],[],"",false,"","",1])"));
  EXPECT_EQ(from_parsed_value(long_policy).error(), "invalid length 12, expected fewer elements in array");
  // Only the wording is checked here, because the column depends on where the policy array sits in
  // the text.
  EXPECT_EQ(without_position(Project::parse(long_policy).error()), "trailing characters");
}

// Both paths run in one loop over the two Results. The omitted preset keys and the missing policy
// must come back as their defaults and be written out in full.
TEST(ProjectJson, PresetWithOnlyRequiredKeysTakesDefaultsAndIsWrittenInFull) {
  for (const auto& read : {Project::parse(project(preset())), from_parsed_value(project(preset()))}) {
    ASSERT_TRUE(read.has_value()) << read.error();
    const Preset& action = read->commands.at(0);
    EXPECT_EQ(action.policy, ExecutionPolicy{});
    EXPECT_TRUE(action.description.empty() && action.icon.empty() && action.confirmation_mode.empty() &&
                action.keyboard_shortcut.empty());
    EXPECT_FALSE(action.dangerous || action.pinned);
    EXPECT_EQ(action.sort_order, 0u);
    // Defaults are written, not skipped, so the output equals kPresetWritten byte for byte.
    EXPECT_EQ(action.serialize(), kPresetWritten);
    EXPECT_TRUE(read->suggestions.empty());
  }
}

// Builds a Project by hand and checks three things: the exact serialized bytes, and that both
// readers give back an equal Project. The quotes in the name come out escaped as \".
TEST(ProjectJson, WritesAProjectExactly) {
  Project p;
  p.id = "p1";
  p.name = "Demo \"one\"";
  p.path = "/home/u/demo";
  p.technologies = {"node", "docker"};
  p.package_manager = "pnpm";
  // In field order these are branch, commit, message, remote, changes, ahead and behind, which the
  // expected text shows as changes 2, ahead 1, behind 0.
  p.git = {"main", "abc123", "fix: a/b", "https://example.test/r", 2, 1, 0};
  Preset action;
  action.id = "a1";
  action.name = "Deploy";
  action.command = "make deploy";
  action.cwd = "/home/u/demo";
  action.category = "Deploy";
  action.environment = "Production";
  action.confirmation = true;
  action.confirmation_mode = "Always";
  action.sort_order = 3;
  // TOKEN is set before API, yet the expected text writes API first, so env is written in key
  // order.
  action.env = {{"TOKEN", "HOST_TOKEN"}, {"API", "HOST_API"}};
  action.policy.risk = "destructive";
  action.policy.timeout_seconds = 600;
  action.policy.required_tools = {"make"};
  action.policy.deny_warnings = true;
  p.commands = {action};
  p.suggestions = {};
  p.favorite = true;
  p.group = "Work";
  p.color = "teal";
  p.env_files = {".env"};
  const std::string expected =
      R"({"id":"p1","name":"Demo \"one\"","path":"/home/u/demo","description":"",)"
      R"("technologies":["node","docker"],"packageManager":"pnpm","git":{"branch":"main",)"
      R"("commit":"abc123","message":"fix: a/b","remote":"https://example.test/r","changes":2,)"
      R"("ahead":1,"behind":0},"commands":[{"id":"a1","name":"Deploy","description":"",)"
      R"("command":"make deploy","cwd":"/home/u/demo","category":"Deploy","icon":"",)"
      R"("environment":"Production","confirmation":true,"confirmationMode":"Always",)"
      R"("dangerous":false,"pinned":false,"sortOrder":3,"keyboardShortcut":"","persistent":false,)"
      R"("concurrent":false,"env":{"API":"HOST_API","TOKEN":"HOST_TOKEN"},"policy":{"risk":"destructive",)"
      R"("concurrency":"","timeoutSeconds":600,"requiredFiles":[],"requiredTools":["make"],)"
      R"("requiredEnv":[],"expectedArtifacts":[],"deploymentBranch":"","denyWarnings":true,)"
      R"("impact":"","rollback":""}}],"suggestions":[],"favorite":true,"group":"Work",)"
      R"("color":"teal","envFiles":[".env"]})";
  EXPECT_EQ(p.serialize(), expected);
  EXPECT_EQ(Project::parse(expected).value(), p);
  EXPECT_EQ(from_parsed_value(expected).value(), p);
}

// Two inputs differing only in env key order must serialize to identical bytes. Writing the same
// preset twice must also give the same bytes.
TEST(ProjectJson, EnvOrderInTheInputDoesNotChangeTheWrittenBytes) {
  std::string open = kPresetOpen.substr(0, kPresetOpen.size() - 2);
  auto ba = Project::parse(project(open + R"({"B":"y","A":"x"}})"));
  auto ab = Project::parse(project(open + R"({"A":"x","B":"y"}})"));
  ASSERT_TRUE(ba && ab);
  std::string written = ba->commands.at(0).serialize();
  EXPECT_EQ(written, ab->commands.at(0).serialize());
  EXPECT_EQ(written, ba->commands.at(0).serialize());
  EXPECT_NE(written.find(R"("env":{"A":"x","B":"y"})"), std::string::npos);
}

// Project, git, preset and policy can each be given as arrays in field order. The policy array
// here has only 3 of its 11 fields and is still accepted. Its second item is concurrency and its
// third is timeoutSeconds.
TEST(ProjectJson, ReadsArrayFormsAndIntegerTimeout) {
  std::string text = R"(["p1","Demo","/p","",[],"",["","","","",0,0,0],)"
                     R"([["a1","Dev","","c","/p","B","","Local",false,"",false,false,0,"",true,false,{},[""," ",30]]],)"
                     R"([],false,"","",[]])";
  for (const auto& read : {Project::parse(text), from_parsed_value(text)}) {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->commands.at(0).policy.concurrency, " ");
    EXPECT_EQ(read->commands.at(0).policy.timeout_seconds, 30u);
  }
}

// A stored row may lack what an older or a newer build did not write: the
// store's reading takes the defaults for every key but the three that say
// which folder the project is, where the strict reading refuses the row.
// A value of the wrong kind, and an action's own keys, stay refused.
TEST(ProjectJson, StoredReadingLetsDescriptiveKeysBeMissing) {
  // Parses the full project, rebuilds the top-level object without one key, and prints it back to
  // text. Every other key keeps its order and value.
  const auto without = [](std::string_view key) {
    auto value = json::parse(project(preset()));
    EXPECT_TRUE(value.has_value());
    std::vector<json::Value::Member> members;
    for (const auto& member : value->members()) {
      if (member.first != key) members.push_back(member);
    }
    return json::to_text(json::Value::object(std::move(members)));
  };
  const Project full = *Project::parse(project(preset()));
  // Each of these nine keys makes the strict reading fail when it is missing. parse_stored accepts
  // the row and gives that field its default value, with everything else as in the full project.
  for (std::string_view key : {"description", "technologies", "packageManager", "git", "commands", "favorite",
                               "group", "color", "envFiles"}) {
    SCOPED_TRACE(key);
    const std::string text = without(key);
    ASSERT_FALSE(Project::parse(text).has_value());
    auto stored = Project::parse_stored(text);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    Project expected = full;
    if (key == "description") expected.description.clear();
    if (key == "technologies") expected.technologies.clear();
    if (key == "packageManager") expected.package_manager.clear();
    if (key == "git") expected.git = {};
    if (key == "commands") expected.commands.clear();
    if (key == "favorite") expected.favorite = false;
    if (key == "group") expected.group.clear();
    if (key == "color") expected.color.clear();
    if (key == "envFiles") expected.env_files.clear();
    EXPECT_EQ(*stored, expected);
  }
  // Only id, name and path stay required in the stored reading; their message is the same
  // missing-field wording.
  for (std::string_view key : {"id", "name", "path"}) {
    auto stored = Project::parse_stored(without(key));
    ASSERT_FALSE(stored.has_value()) << key;
    EXPECT_EQ(without_position(stored.error()), "missing field `" + std::string(key) + "`");
  }
  std::string wrong_kind = project(preset());
  // 16 is the length of `"favorite":false`, so only the value is swapped for a string.
  wrong_kind.replace(wrong_kind.find(R"("favorite":false)"), 16, R"("favorite":"yes")");
  // A wrong value kind, and a preset that lacks env (an action's own key), are refused by the
  // stored reading too.
  const std::string refused[] = {
      wrong_kind,
      project(R"({"id":"a1","name":"Dev","command":"c","cwd":"/p","category":"B","environment":"Local",)"
              R"("confirmation":false,"persistent":true,"concurrent":false})"),
  };
  for (const std::string& text : refused) EXPECT_FALSE(Project::parse_stored(text).has_value()) << text;
}

// After clone, changes to the copy's env map and git branch must not reach the original.
TEST(ProjectJson, CloneIsDeep) {
  Project p = Project::parse(project(preset())).value();
  Project copy = p.clone();
  copy.commands[0].env["X"] = "Y";
  copy.git.branch = "other";
  EXPECT_TRUE(p.commands[0].env.empty());
  EXPECT_EQ(p.git.branch, "main");
}

}  // namespace
}  // namespace torvane::models
