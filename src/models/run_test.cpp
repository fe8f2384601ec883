/*
 * Tests the JSON form of a run record, both writing and reading it, and also the JSON written for
 * the harborwick status and the snapshot. Serialization writes every key in one fixed order,
 * including nulls and defaults. Parsing accepts an object with keys in any order, or a positional
 * array. It rejects bad input with the first error met while reading, followed by " at line L
 * column C". The helpers build input texts from key/value pairs whose values are raw JSON, so each
 * case changes only the keys it is about.
 */
#include "models/run.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace torvane::models::literals;

namespace torvane::models {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;  // key, JSON value

// A stored run with only the keys a reader requires (and no `details`).
const Fields kRequired = {
    {"id", R"("r1")"},          {"projectId", R"("p1")"}, {"projectName", R"("Demo")"},
    {"presetId", R"("a1")"},    {"name", R"("Build")"},   {"command", R"("make")"},
    {"cwd", R"("/w")"},         {"category", R"("Build")"}, {"environment", R"("Local")"},
    {"branch", R"("")"},        {"commit", R"("")"},      {"startedAt", "1"},
    {"status", R"("queued")"},  {"output", R"("")"},      {"ports", "[]"},
    {"cpu", "0"},               {"memory", "0"},
};

// The 20 values before `details`, in key order, for the array form.
const std::vector<std::string> kArrayValues = {
    R"("r1")", R"("p1")", R"("Demo")", R"("a1")", R"("Build")", R"("make")", R"("/w")",
    R"("Build")", R"("Local")", R"("")", R"("")", "1", "null", "null", R"("queued")", R"("")",
    "null", "[]", "0", "0",
};

// What a run parsed from kRequired writes back: absent optionals come out as null, and `details`
// is written in full with its defaults (revision 0, empty lists and strings, false).
const std::string kRequiredWritten =
    R"({"id":"r1","projectId":"p1","projectName":"Demo","presetId":"a1","name":"Build",)"
    R"("command":"make","cwd":"/w","category":"Build","environment":"Local","branch":"",)"
    R"("commit":"","startedAt":1,"endedAt":null,"exitCode":null,"status":"queued","output":"",)"
    R"("pid":null,"ports":[],"cpu":0,"memory":0,"details":{"revision":0,"transitions":[],)"
    R"("preflight":[],"risk":"","triggerSource":"","correlationId":"","retryOf":null,)"
    R"("confirmation":null,"failure":null,"signal":null,"durationMs":null,)"
    R"("processStartedAt":null,"logReference":"","logTruncated":false,"outputEvents":[],)"
    R"("artifacts":[]}})";

// Joins the pairs in vector order and pastes each value in unescaped, so every value must already
// be valid JSON text. The size check adds a comma only after the first pair, so
// {{"a","1"},{"b","[]"}} gives {"a":1,"b":[]}.
std::string object(const Fields& fields) {
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + value;
  }
  return out + "}";
}

// Takes the fields by value, so kRequired is never changed. An existing key keeps its position and
// gets the new value; any other key is appended. The match is exact and case-sensitive, so
// "projectid" is a new key beside "projectId".
Fields with(Fields fields, const std::string& key, const std::string& value) {
  auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
  if (found != fields.end()) {
    found->second = value;
  } else {
    fields.emplace_back(key, value);
  }
  return fields;
}

// Drops every pair whose key is listed and keeps the rest in their order.
Fields without(Fields fields, std::initializer_list<std::string> keys) {
  std::erase_if(fields, [&](const auto& f) { return std::find(keys.begin(), keys.end(), f.first) != keys.end(); });
  return fields;
}

// Uses the first `count` of the 20 positional values. `tail` is pasted raw before the closing
// bracket, so it must begin with a comma. A count above 20 throws from `at`.
std::string array(std::size_t count, const std::string& tail = "") {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + kArrayValues.at(i);
  return out + tail + "]";
}

// Sets every field away from its default, so a field that is dropped or misordered by serialize or
// parse shows up in the tests below. `pid` stays unset so that it is written as null.
Run fixture() {
  models::Run run;
  run.id = "r1";
  run.project_id = "p1";
  run.project_name = "Demo";
  run.preset_id = "a1";
  run.name = "Build";
  // The embedded quotes must come out escaped as \".
  run.command = "make \"all\"";
  run.cwd = "/w";
  run.category = "Build";
  run.environment = "Local";
  run.branch = "main";
  run.commit = "abc";
  run.started_at = 1000;
  run.ended_at = 2000;
  run.exit_code = -1;
  run.status = "failed"_status;
  run.output = "line\n\tx\x01/\xC3\xA9";
  run.ports = {3000, 8080};
  run.cpu = 12.5;
  run.memory = 1024;
  // A reference, so the assignments below fill the run's own details.
  ExecutionDetails& d = run.details;
  d.revision = 3;
  d.transitions = {{"queued"_status, 1000}, {"failed"_status, 2000}};
  // Positional fields: id, description, result, explanation, resolution and duration in ms,
  // matching the key order in the expected JSON.
  d.preflight = {{"cwd", "Working directory", "pass"_check, "cwd: ok", "", 2}};
  d.risk = "safe";
  d.trigger_source = "manual";
  d.correlation_id = "c1";
  d.retry_of = "r0";
  // Confirmation time, expiry and warning overrides; the test CloneIsDeep later appends to these
  // overrides on a copy.
  d.confirmation = Confirmation{1500, 1800, {"w1"}};
  d.failure = Failure{"unknown", "s", "e", "n"};
  d.signal = 9;
  d.duration_ms = 1000;
  d.process_started_at = 1600;
  d.log_reference = "sqlite:runs/r1";
  d.log_truncated = true;
  d.output_events = {{1700, "stdout", "hi"}};
  d.artifacts = {{"dist/a", 10}};
  return run;
}

TEST(RunJson, WritesEveryKeyInOrder) {
  // The whole text is compared, so key order, separators and escapes are all fixed, and no
  // whitespace is allowed.
  EXPECT_EQ(fixture().serialize(),
            R"({"id":"r1","projectId":"p1","projectName":"Demo","presetId":"a1","name":"Build",)"
            R"("command":"make \"all\"","cwd":"/w","category":"Build","environment":"Local",)"
            R"("branch":"main","commit":"abc","startedAt":1000,"endedAt":2000,"exitCode":-1,)"
            R"("status":"failed","output":"line\n\tx\u0001/)" "\xC3\xA9" R"(","pid":null,)"
            R"("ports":[3000,8080],"cpu":12.5,"memory":1024,"details":{"revision":3,)"
            R"("transitions":[{"state":"queued","at":1000},{"state":"failed","at":2000}],)"
            R"("preflight":[{"id":"cwd","description":"Working directory","result":"pass",)"
            R"("explanation":"cwd: ok","resolution":"","durationMs":2}],"risk":"safe",)"
            R"("triggerSource":"manual","correlationId":"c1","retryOf":"r0",)"
            R"("confirmation":{"at":1500,"expiresAt":1800,"warningOverrides":["w1"]},)"
            R"("failure":{"category":"unknown","summary":"s","evidence":"e","nextStep":"n"},)"
            R"("signal":9,"durationMs":1000,"processStartedAt":1600,"logReference":"sqlite:runs/r1",)"
            R"("logTruncated":true,"outputEvents":[{"at":1700,"stream":"stdout","text":"hi"}],)"
            R"("artifacts":[{"path":"dist/a","size":10}]}})");
}

TEST(RunJson, ReadsBackWhatItWrites) {
  models::Run run = fixture();
  auto back = models::Run::parse(run.serialize());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, run);
  // The second round trip covers the opposite optional states: pid present and exit code absent.
  run.pid = 4242;
  run.exit_code.reset();
  back = models::Run::parse(run.serialize());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, run);
}

// A status or check result outside the vocabulary (another version's row,
// or one edited by hand) loads as neither active nor any known value, and is
// written back exactly as it came.
TEST(RunJson, KeepsTextsOutsideTheVocabularies) {
  // Each replacement changes only the first occurrence. That occurrence is the run's status, the
  // first transition and the single preflight check. The empty result text is also outside the
  // check table.
  std::string text = fixture().serialize();
  for (const auto& [known, other] : {std::pair{R"("status":"failed")", R"("status":"Paused")"},
                                     std::pair{R"("state":"queued")", R"("state":"held")"},
                                     std::pair{R"("result":"pass")", R"("result":"")"}}) {
    const auto at = text.find(known);
    ASSERT_NE(at, std::string::npos) << known;
    text.replace(at, std::string_view(known).size(), other);
  }
  auto run = models::Run::parse(text);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->status.text(), "Paused");
  EXPECT_FALSE(run->status.value());
  EXPECT_FALSE(is_active(run->status));
  EXPECT_NE(run->status, "failed"_status);
  // from_text keeps "held" as other text, and a term with other text equals only a term with the
  // same text.
  EXPECT_EQ(run->details.transitions[0].state, Status::from_text("held"));
  EXPECT_NE(run->details.preflight[0].result, "pass"_check);
  // The other texts must survive byte for byte, so the rewritten text is exactly the edited input.
  EXPECT_EQ(run->serialize(), text);
}

// kRequired has no endedAt, exitCode, pid or details, so this checks that each of them reads as
// empty or default.
TEST(RunJson, AbsentDefaultsAndOptionalsReadAsDefaultsAndAreWrittenInFull) {
  auto run = models::Run::parse(object(kRequired));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->details, ExecutionDetails{});
  EXPECT_FALSE(run->ended_at || run->exit_code || run->pid);
  EXPECT_EQ(run->serialize(), kRequiredWritten);

  // Explicit nulls for the optional keys, keys in reverse order, whitespace.
  Fields reversed(kRequired.rbegin(), kRequired.rend());
  // None of these three keys are in kRequired, so each is appended after the reversed keys. The
  // spaces in " null " test whitespace inside the object.
  reversed = with(with(with(reversed, "endedAt", "null"), "exitCode", " null "), "pid", "null");
  auto shuffled = models::Run::parse("\n " + object(reversed) + " \n");
  ASSERT_TRUE(shuffled.has_value()) << shuffled.error();
  EXPECT_EQ(*shuffled, *run);
}

TEST(RunJson, ReadsEdgeValues) {
  // An integer for cpu must be accepted as the f64 value 12.0.
  Fields fields = with(with(kRequired, "exitCode", "-1"), "cpu", "12");
  // A partial details object is accepted; revision is the largest u64 value, 18446744073709551615.
  fields = with(fields, "details", R"({"signal":9,"revision":18446744073709551615})");
  // An unknown key is skipped even when its value is nested, as long as the value is well-formed.
  fields = with(fields, "unknown", R"([1,{"a":2}])");
  fields = with(fields, "projectid", R"(5)");  // another key, not projectId
  auto run = models::Run::parse(object(fields));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, -1);
  EXPECT_EQ(run->details.signal, 9);
  EXPECT_EQ(run->details.revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(run->cpu, 12.0);
  EXPECT_EQ(run->project_id, "p1");
}

TEST(RunJson, ReadsTheArrayForm) {
  // Twenty values leave out only `details`, which defaults. The result writes the same text as the
  // object form of kRequired because the array holds the same values, with nulls for endedAt,
  // exitCode and pid.
  auto short_form = models::Run::parse(array(20));
  ASSERT_TRUE(short_form.has_value()) << short_form.error();
  EXPECT_EQ(short_form->serialize(), kRequiredWritten);

  // The 21st element is details as an array that gives only revision and transitions, with each
  // transition as [state, at].
  auto full = models::Run::parse(array(20, R"(,[7,[["queued",1]]])"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->details.revision, 7u);
  ASSERT_EQ(full->details.transitions.size(), 1u);
  EXPECT_EQ(full->details.transitions[0], (Transition{"queued"_status, 1}));
}

// Each case puts its fault ahead of any other fault, so the message shows which error is reported
// first.
TEST(RunJson, RefusesBadInputWithTheFirstErrorInReadingOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // without the position
  };
  // kRequired with `details` set to the given raw value.
  auto details = [](const std::string& value) { return object(with(kRequired, "details", value)); };
  const Case cases[] = {
      {"duplicate key", R"({"id":"a","id":"b","startedAt":"bad"})", "duplicate field `id`"},
      {"first missing in table order", object(without(kRequired, {"output", "status"})), "missing field `status`"},
      {"key names are case-sensitive", object(with(without(kRequired, {"projectId"}), "projectid", R"("p1")")),
       "missing field `projectId`"},
      {"malformed unknown value", object(with(kRequired, "extra", "[1,}")), "expected value"},
      {"pid beyond u32", object(with(kRequired, "pid", "4294967296")),
       "invalid value: integer `4294967296`, expected u32"},
      {"port beyond u16", object(with(kRequired, "ports", "[80,65536]")),
       "invalid value: integer `65536`, expected u16"},
      {"negative u64", object(with(kRequired, "startedAt", "-1")), "invalid value: integer `-1`, expected u64"},
      {"fraction for u64", object(with(kRequired, "memory", "1.5")),
       "invalid type: floating point `1.5`, expected u64"},
      {"5.0 for u64", object(with(kRequired, "startedAt", "5.0")),
       "invalid type: floating point `5.0`, expected u64"},
      {"exponent for u64", object(with(kRequired, "startedAt", "3e1")),
       "invalid type: floating point `30.0`, expected u64"},
      {"text for i32", object(with(kRequired, "exitCode", R"("1")")),
       "invalid type: string \"1\", expected i32"},
      {"text for f64", object(with(kRequired, "cpu", R"("x")")), "invalid type: string \"x\", expected f64"},
      {"null text", object(with(kRequired, "status", "null")), "invalid type: null, expected a string"},
      {"null list", object(with(kRequired, "ports", "null")), "invalid type: null, expected a sequence"},
      {"null details", details("null"), "invalid type: null, expected struct ExecutionDetails"},
      {"text details", details(R"("x")"), "invalid type: string \"x\", expected struct ExecutionDetails"},
      {"negative revision", details(R"({"revision":-1})"), "invalid value: integer `-1`, expected u64"},
      {"transition missing key", details(R"({"transitions":[{"state":"queued"}]})"), "missing field `at`"},
      {"short transition", details(R"({"transitions":[["queued"]]})"),
       "invalid length 1, expected struct Transition with 2 elements"},
      {"short output event", details(R"({"outputEvents":[[1]]})"),
       "invalid length 1, expected struct OutputEvent with 3 elements"},
      {"short confirmation", details(R"({"confirmation":[1,2]})"),
       "invalid length 2, expected struct Confirmation with 3 elements"},
      {"short preflight check", details(R"({"preflight":[["a","b","c","d","e"]]})"),
       "invalid length 5, expected struct PreflightCheck with 6 elements"},
      {"short artifact", details(R"({"artifacts":[["p"]]})"), "invalid length 1, expected struct Artifact with 2 elements"},
      {"short failure", details(R"({"failure":["a"]})"), "invalid length 1, expected struct Failure with 4 elements"},
      {"nested duplicate", details(R"({"failure":{"category":"a","category":"b"}})"), "duplicate field `category`"},
      {"not a record", "5", "invalid type: integer `5`, expected struct Run"},
      {"array of 19", array(19), "invalid length 19, expected struct Run with 21 elements"},
      {"array lacking an optional", array(12), "invalid length 12, expected struct Run with 21 elements"},
      {"array of 22", array(20, ",{},1"), "trailing characters"},
      {"second value", object(kRequired) + " {}", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF" + object(kRequired), "expected value"},
  };
  for (const Case& c : cases) {
    auto run = models::Run::parse(c.text);
    ASSERT_FALSE(run.has_value()) << c.name;
    // If " at line " is missing, find gives npos and substr keeps the whole message, so the
    // comparison fails.
    EXPECT_EQ(run.error().substr(0, run.error().find(" at line ")), c.expected) << c.name;
    EXPECT_NE(run.error().find(" at line 1 column "), std::string::npos) << c.name;
  }
}

TEST(RunJson, ErrorPositionsPointAtTheCulprit) {
  // Column 3 is the opening quote of the repeated key on the second line.
  EXPECT_EQ(models::Run::parse(R"({"id":"a",)" "\n" R"(  "id":"b"})").error(), "duplicate field `id` at line 2 column 3");
  // The position is the closing brace, where the object turns out to lack a key.
  EXPECT_EQ(models::Run::parse(R"({"id":"a"})").error(), "missing field `projectId` at line 1 column 10");
  // Column 15 is the '-' of the value, not the key.
  EXPECT_EQ(models::Run::parse(R"({"startedAt": -1})").error(),
            "invalid value: integer `-1`, expected u64 at line 1 column 15");
  // The position of a short array is its closing bracket, the last character of the text.
  EXPECT_EQ(models::Run::parse(array(19)).error(),
            "invalid length 19, expected struct Run with 21 elements at line 1 column " +
                std::to_string(array(19).size()));
}

TEST(RunJson, NonFiniteCpuIsWrittenAsNull) {
  models::Run run = fixture();
  // JSON has no infinity, so the value must be written as null and not as a bare token.
  run.cpu = std::numeric_limits<double>::infinity();
  EXPECT_NE(run.serialize().find(R"("cpu":null,)"), std::string::npos);
}

TEST(RunJson, CloneIsDeep) {
  models::Run run = fixture();
  // The copy is changed through a nested transition and through the optional confirmation's
  // vector. Equality with a fresh fixture shows that neither change reached the original.
  models::Run copy = run.clone();
  copy.details.transitions[0].state = Status::from_text("changed");
  copy.details.confirmation->warning_overrides.push_back("w2");
  EXPECT_EQ(run, fixture());
}

TEST(HarborwickStatusJson, WritesEveryKey) {
  // binary_path is unset, so it is written as null; the quotes in detail must be escaped.
  HarborwickStatus status{true, false, false, std::nullopt, "Not \"ready\""};
  EXPECT_EQ(status.serialize(),
            R"({"installed":true,"berthwatchEnabled":false,"ready":false,"binaryPath":null,"detail":"Not \"ready\""})");
  // Once set, the same key holds the quoted path and its position stays the same.
  status.binary_path = "/usr/bin/hw";
  EXPECT_EQ(status.serialize(),
            R"({"installed":true,"berthwatchEnabled":false,"ready":false,"binaryPath":"/usr/bin/hw","detail":"Not \"ready\""})");
}

TEST(SnapshotJson, NestsProjectsRunsAndStatus) {
  // A default project has every key written with its default, including the nested git object. The
  // run is written exactly as kRequiredWritten, and each unreadable project is written as an id
  // and a reason.
  Snapshot snapshot;
  snapshot.projects.push_back(Project{});
  snapshot.runs.push_back(*models::Run::parse(object(kRequired)));
  snapshot.harborwick.detail = "d";
  snapshot.unreadable_projects.push_back({"bp", "missing field `name` at line 1 column 11"});
  EXPECT_EQ(snapshot.serialize(),
            R"({"projects":[{"id":"","name":"","path":"","description":"","technologies":[],)"
            R"("packageManager":"","git":{"branch":"","commit":"","message":"","remote":"",)"
            R"("changes":0,"ahead":0,"behind":0},"commands":[],"suggestions":[],"favorite":false,)"
            R"("group":"","color":"","envFiles":[]}],"runs":[)" +
                kRequiredWritten +
                R"(],"harborwick":{"installed":false,"berthwatchEnabled":false,"ready":false,)"
                R"("binaryPath":null,"detail":"d"},)"
                R"("unreadableProjects":[{"id":"bp","reason":"missing field `name` at line 1 column 11"}]})");
}

}  // namespace
}  // namespace torvane::models
