// The dispatcher's argument rules and the start-up rules, through the
// headless bridge: the same start-up, store, Runner and dispatcher as the app.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/bridge_session.hpp"

namespace torvane::e2e {
namespace {

// One row of the dispatcher table: a command name, its raw JSON arguments, and whether the call
// should succeed.
struct ArgumentCase {
  const char* command;
  const char* args;
  bool ok;
  const char* expected;  // the reply's JSON text when ok, else the error text
};

// Every case goes to one bridge in table order, so an earlier case can shape a later one. The 800
// row succeeds after the refused 0 row, and the absent and null counts answer 500 because no count
// has been set before them.
TEST(BridgeDispatcher, ReadsArgumentsByKeyWithThePagesTexts) {
  // Names match exactly ("Snapshot" is not "snapshot"). An integral float such as 5.0 is still
  // refused as a float. An array in place of an object reads as a missing key. An unknown extra
  // key raises no argument error: the command's own error comes back.
  const ArgumentCase cases[] = {
      {"Snapshot", "{}", false, "Command Snapshot not found"},
      {"nosuch", "{}", false, "Command nosuch not found"},
      {"history_retention", "{}", true, "500"},
      {"history_retention", R"({"count":null})", true, "500"},
      {"history_retention", R"({"count":-1})", false,
       "invalid args `count` for command `history_retention`: invalid value: integer `-1`, "
       "expected u64"},
      {"history_retention", R"({"count":2.5})", false,
       "invalid args `count` for command `history_retention`: invalid type: floating point "
       "`2.5`, expected u64"},
      {"history_retention", R"({"count":5.0})", false,
       "invalid args `count` for command `history_retention`: invalid type: floating point "
       "`5.0`, expected u64"},
      {"history_retention", R"({"count":0})", false,
       "Keep between 50 and 5000 completed executions"},
      {"history_retention", R"({"count":800})", true, "800"},
      {"port_owner", R"({"port":70000})", false,
       "invalid args `port` for command `port_owner`: invalid value: integer `70000`, expected "
       "u16"},
      {"port_owner", R"({"port":"3000"})", false,
       "invalid args `port` for command `port_owner`: invalid type: string \"3000\", expected "
       "u16"},
      {"detect_project", "{}", false,
       "invalid args `path` for command `detect_project`: command detect_project missing "
       "required key path"},
      {"detect_project", R"({"path":null})", false,
       "invalid args `path` for command `detect_project`: invalid type: null, expected a "
       "string"},
      {"detect_project", "[\"/tmp\"]", false,
       "invalid args `path` for command `detect_project`: command detect_project missing "
       "required key path"},
      {"run_command", R"({"executionId":"x","confirmation":"run"})", false,
       "invalid args `warnings` for command `run_command`: command run_command missing required "
       "key warnings"},
      {"run_command", R"({"executionId":"x","confirmation":"run","warnings":"yes"})", false,
       "invalid args `warnings` for command `run_command`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"save_project", R"({"project":"x"})", false,
       "invalid args `project` for command `save_project`: invalid type: string \"x\", expected "
       "struct Project"},
      {"save_project", R"({"project":{}})", false,
       "invalid args `project` for command `save_project`: missing field `id`"},
      {"stop_command", R"({"runId":"nope","extra":1})", false, "Process is no longer running"},
      {"suggest_actions", R"({"projectId":"nope"})", false, "Project not registered"},
      {"open_project", R"({"projectId":"nope","target":"editor"})", false,
       "Project not registered"},
      {"open_url", R"({"url":"not a url"})", false, "Invalid URL"},
  };
  TemporaryDirectory data;
  BridgeSession bridge(data.root() / "data");
  for (const auto& c : cases) {
    Reply reply = bridge.call(c.command, c.args);
    // Placed after the call so a failure names the case, since the reply does not.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(reply.ok, c.ok) << reply.error;
    // Only the side the case expects is compared, so a wrong ok flag shows once, at the check
    // above, with the reply's error.
    if (c.ok) {
      EXPECT_EQ(json::to_text(reply.value), c.expected);
    } else {
      EXPECT_EQ(reply.error, c.expected);
    }
  }
  // A malformed call must not make the bridge write anything beyond the replies.
  EXPECT_TRUE(bridge.stray_lines().empty());
  auto status = bridge.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

// The folder is two levels below the temporary root, so start-up must create its parents as well.
TEST(BridgeStartup, CreatesTheDataFolderOwnerOnlyAndRestoresItsBits) {
  TemporaryDirectory data;
  auto folder = data.root() / "nested" / "data";
  {
    BridgeSession bridge(folder);
    EXPECT_TRUE(bridge.call("snapshot").ok);
    ASSERT_EQ(bridge.finish()->code, 0);
  }
  struct stat info;
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The 07777 mask keeps the setuid, setgid and sticky bits, so those must be clear as well as
  // group and other access.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder / "torvane.sqlite"));

  // Widening the bits between two starts checks that a start narrows an existing folder back to
  // 0700, not only one it creates.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  {
    BridgeSession bridge(folder);
    EXPECT_TRUE(bridge.call("snapshot").ok);
    ASSERT_EQ(bridge.finish()->code, 0);
  }
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(BridgeStartup, ASecondStartIsRefusedWhileTheFirstRuns) {
  TemporaryDirectory data;
  BridgeSession first(data.root());
  ASSERT_TRUE(first.call("snapshot").ok);  // the first holds the lock now
  // Same folder while the first still holds it: this second start must end on its own, so finish
  // returns without any call.
  BridgeSession second(data.root());
  auto status = second.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_EQ(second.standard_error(), "Torvane is already running.\n");
  // The refused start must leave the first instance answering.
  EXPECT_TRUE(first.call("snapshot").ok);
}

TEST(BridgeStartup, ADataFolderThatCannotBeMadeEndsStartUpNamingIt) {
  TemporaryDirectory data;
  const auto file = data.root() / "file";
  // A plain file where a folder is expected: the data path below runs through it, so making the
  // folder fails and the message names that path.
  std::FILE* blocker = std::fopen(file.c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  BridgeSession bridge(file / "data");
  auto status = bridge.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_EQ(bridge.standard_error(),
            "Cannot create the folder " + (file / "data").string() + ": Not a directory (os error 20)\n");
}

TEST(BridgeStartup, AStoreThatIsNotADatabaseEndsStartUpWithItsMessage) {
  TemporaryDirectory data;
  {
    // Text in the database's place makes opening the store fail; the error must name the file and
    // carry the database library's message.
    std::FILE* file = std::fopen((data.root() / "torvane.sqlite").c_str(), "w");
    std::fputs("this is not a database, but it is long enough to have a header....\n", file);
    std::fclose(file);
  }
  BridgeSession bridge(data.root());
  auto status = bridge.finish();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_EQ(bridge.standard_error(), "Cannot open the database " +
                                         (data.root() / "torvane.sqlite").string() +
                                         ": file is not a database\n");
}

}  // namespace
}  // namespace torvane::e2e
