// What the store keeps true, through the headless bridge: a stored project
// that cannot be read is named and kept while everything else works; the
// retention keeps the run that just ended; a database of another schema is
// refused untouched; and a full disk at start says so.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/sqlite.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/bridge_session.hpp"

using namespace torvane::models::literals;

namespace torvane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "torvane.sqlite";

void sql(const fs::path& file, std::string_view text) {
  auto connection = storage::sqlite::open(file.string());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  auto done = storage::sqlite::execute_batch(connection->get(), text);
  ASSERT_TRUE(done.has_value()) << done.error();
}

std::vector<std::string> rows(const fs::path& file, std::string_view query) {
  std::vector<std::string> found;
  auto connection = storage::sqlite::open(file.string());
  EXPECT_TRUE(connection.has_value()) << connection.error();
  if (!connection) return found;
  auto read = storage::sqlite::each_row(connection->get(), query, {}, [&](sqlite3_stmt* row) -> Result<void> {
    found.push_back(storage::sqlite::text_column(row, 0).value_or("?"));
    return {};
  });
  EXPECT_TRUE(read.has_value()) << read.error();
  return found;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ids_of(const json::Value& list) {
  std::vector<std::string> ids;
  for (const auto& item : list.items()) ids.push_back(item.find("id")->text());
  return ids;
}

class BridgeStoreRecords : public BridgeTest {
 protected:
  fs::path database() const { return data() / kDatabase; }

  // Prepares and confirms `preset` of `project_id`; answers the run's id.
  static std::string launch(BridgeSession& bridge, const std::string& project_id, const std::string& preset) {
    Reply prepared = bridge.call("prepare_execution",
                                 R"({"projectId":")" + project_id + R"(","presetId":")" + preset + R"("})");
    EXPECT_TRUE(prepared.ok) << prepared.error;
    if (!prepared.ok) return "";
    const models::Run review = as_run(prepared.value);
    EXPECT_EQ(review.status, "awaiting_confirmation"_status) << json::to_text(prepared.value);
    Reply confirmed = bridge.call("run_command", R"({"executionId":")" + review.id +
                                                     R"(","confirmation":"run","warnings":true})");
    EXPECT_TRUE(confirmed.ok) << confirmed.error;
    return review.id;
  }

  static bool ended(BridgeSession& bridge, const std::string& run_id, std::string_view status) {
    return bridge
        .await_event([&](const json::Value& payload) {
          const json::Value* id = payload.find("id");
          const json::Value* now = payload.find("status");
          return id != nullptr && now != nullptr && id->text() == run_id && now->text() == status;
        }, std::chrono::seconds(120))
        .has_value();
  }
};

// Rows an older build wrote (a key missing) are read; a row no reading can
// make a project is named in every snapshot and left as it is, and the
// other projects, their history, a new save, a refresh and a run all work.
TEST_F(BridgeStoreRecords, AnUnreadableProjectIsNamedAndHidesNothing) {
  models::Project first = served_project("echo first-ran", "first");
  models::Project second = served_project("echo second-ran", "second");
  second.id = "p2";
  second.name = "Second";
  {
    BridgeSession bridge(data(), std::nullopt, environment());
    ASSERT_TRUE(bridge.call("save_project", project_args(first)).ok);
    ASSERT_TRUE(bridge.call("save_project", project_args(second)).ok);
    const std::string run_id = launch(bridge, "p1", "serve");
    ASSERT_TRUE(ended(bridge, run_id, "success"));
    ASSERT_EQ(bridge.finish()->code, 0);
  }
  sql(database(),
      "UPDATE projects SET data=json_remove(data,'$.envFiles') WHERE id='p2'; "
      "INSERT INTO projects(id,data) VALUES ('bp','{\"id\":\"bp\"}');");
  const std::vector<std::string> unreadable_row = rows(database(), "SELECT data FROM projects WHERE id='bp'");
  const std::string reason = "missing field `name` at line 1 column 11";
  const std::string named = R"([{"id":"bp","reason":")" + reason + R"("}])";

  BridgeSession bridge(data(), std::nullopt, environment());
  Reply snapshot = bridge.call("snapshot");
  ASSERT_TRUE(snapshot.ok) << snapshot.error;
  EXPECT_EQ(ids_of(*snapshot.value.find("projects")), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(snapshot.value.find("runs")->items().size(), 1u) << "the history is listed";
  EXPECT_EQ(json::to_text(*snapshot.value.find("unreadableProjects")), named);

  models::Project third = served_project("echo third-ran", "third");
  third.id = "p3";
  third.name = "Third";
  Reply saved = bridge.call("save_project", project_args(third));
  EXPECT_TRUE(saved.ok) << saved.error;
  Reply refreshed = bridge.call("refresh_projects");
  ASSERT_TRUE(refreshed.ok) << refreshed.error;
  EXPECT_EQ(ids_of(*refreshed.value.find("projects")), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(json::to_text(*refreshed.value.find("unreadableProjects")), named);
  const std::string again = launch(bridge, "p2", "serve");
  EXPECT_TRUE(ended(bridge, again, "success"));

  // The unreadable row's own id: a save would write over it and is refused;
  // a removal is the user's choice and goes through.
  models::Project over = served_project("echo over", "over");
  over.id = "bp";
  Reply refused = bridge.call("save_project", project_args(over));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, storage::unreadable_project_kept("bp", reason));
  EXPECT_EQ(rows(database(), "SELECT data FROM projects WHERE id='bp'"), unreadable_row) << "the row was rewritten";
  ASSERT_TRUE(bridge.call("remove_project", R"({"projectId":"bp"})").ok);
  Reply after = bridge.call("snapshot");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(json::to_text(*after.value.find("unreadableProjects")), "[]");
  ASSERT_EQ(bridge.finish()->code, 0);
}

// With retention 50, a long run launched first and 60 short runs finished
// while it runs: it is kept when it ends, and its log can be loaded.
TEST_F(BridgeStoreRecords, TheRunThatJustEndedIsKept) {
  const fs::path gate = root_ / "gate";
  models::Project project = served_project("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; echo long-done");
  models::Preset quick;
  quick.id = "quick";
  quick.name = "Quick";
  quick.command = "true";
  quick.concurrent = true;
  project.commands.front().concurrent = true;
  project.commands.push_back(quick);
  BridgeSession bridge(data(), std::nullopt, environment());
  ASSERT_TRUE(bridge.call("save_project", project_args(project)).ok);
  ASSERT_TRUE(bridge.call("history_retention", R"({"count":50})").ok);
  const std::string long_run = launch(bridge, "p1", "serve");
  ASSERT_TRUE(ended(bridge, long_run, "running"));
  for (int i = 0; i < 60; ++i) {
    const std::string short_run = launch(bridge, "p1", "quick");
    ASSERT_TRUE(ended(bridge, short_run, "success")) << i;
  }
  write_file(gate, "");
  ASSERT_TRUE(ended(bridge, long_run, "success"));
  Reply loaded = bridge.call("load_execution", R"({"runId":")" + long_run + R"("})");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_NE(loaded.value.find("output")->text().find("long-done"), std::string::npos);
  Reply snapshot = bridge.call("snapshot");
  ASSERT_TRUE(snapshot.ok) << snapshot.error;
  EXPECT_EQ(snapshot.value.find("runs")->items().size(), 50u);
  ASSERT_EQ(bridge.finish()->code, 0);
}

// A database file of another shape is refused before anything is written
// to it: the start names why, and the file's bytes are what they were.
TEST_F(BridgeStoreRecords, ADatabaseOfAnotherSchemaIsRefusedUntouched) {
  const std::string left = ", and is left as it is\n";
  struct Case {
    std::string made;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE runs (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO runs(name) VALUES ('theirs');",
       "it is not a Torvane database (its table runs has the columns id, name, where Torvane's has id, started, "
       "data)"},
      {"CREATE TABLE settings (key TEXT PRIMARY KEY, value INTEGER NOT NULL); PRAGMA user_version=99;",
       "it was written by a newer Torvane (schema version 99; this one reads up to 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    fs::remove_all(data());
    fs::create_directories(data());
    sql(database(), c.made);
    const std::string before = file_bytes(database());
    BridgeSession bridge(data());
    auto status = bridge.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->code, 0);
    EXPECT_EQ(bridge.standard_error(), "Cannot open the database " + database().string() + ": " + c.why + left);
    EXPECT_EQ(file_bytes(database()), before) << "the refused file was changed";
  }
}

// A small file system of its own, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=2m") == 0) {
      mounted_ = true;
    } else {
      why_not_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  // Writes into `file` until the disk refuses.
  void fill(const fs::path& file) const {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
    }
    std::fclose(out);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

// On a full disk the start says the disk is full, with a new database and
// with one that was in use.
TEST_F(BridgeStoreRecords, AFullDiskAtStartSaysSo) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a database in use" : "no database yet");
    const fs::path disk = root_ / (existing ? "disk-used" : "disk-new");
    SmallDisk small(disk);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << small.why_not() << ")";
    const fs::path folder = disk / "data";
    if (existing) {
      BridgeSession made(folder);
      ASSERT_TRUE(made.call("history_retention", R"({"count":800})").ok);
      ASSERT_EQ(made.finish()->code, 0);
    }
    fs::create_directories(folder);
    small.fill(disk / "filler");
    BridgeSession bridge(folder);
    auto status = bridge.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->code, 0);
    EXPECT_EQ(bridge.standard_error(),
              "Cannot open the database " + (folder / kDatabase).string() + ": database or disk is full\n");
  }
}

}  // namespace
}  // namespace torvane::e2e
