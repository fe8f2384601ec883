// The real window over a store that holds a project row the engine cannot
// read, among projects and history it can: the window names that row and why,
// lists every other project with its history, and keeps the row as it was.
// A screenshot is saved for people to look at. Run under a virtual display
// (see CMakeLists).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
#include "storage/sqlite.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "tests/e2e/page_script.hpp"
#include "tests/e2e/window_engine.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::page;
using e2e::page_until;

// Bounds every page script and every wait in this file, so a slow machine fails a check instead of
// hanging the test.
constexpr auto kPatience = 60s;
// Row data with an id and nothing else. The column in kReason, 11, is the last character of this
// 11-character text, which is where reading stops and finds no name.
constexpr char kUnreadableRow[] = R"({"id":"bp"})";
// The reading error the window is expected to print after "bp: " in its warning.
constexpr char kReason[] = "missing field `name` at line 1 column 11";

// Reads the raw projects table as "id data" strings in rowid order, so a comparison catches a
// changed, added, dropped or reordered row.
std::vector<std::string> project_rows(const fs::path& file) {
  std::vector<std::string> rows;
  auto connection = storage::sqlite::open(file.string());
  // A store that will not open yields a one-element list holding the error text, which fails the
  // size and equality checks with that text shown.
  if (!connection) return {connection.error()};
  (void)storage::sqlite::each_row(connection->get(), "SELECT id || ' ' || data FROM projects ORDER BY rowid", {},
                                  [&](sqlite3_stmt* row) -> Result<void> {
                                    // A row whose text cannot be read is recorded as "?" rather
                                    // than skipped, so the row count stays honest.
                                    rows.push_back(storage::sqlite::text_column(row, 0).value_or("?"));
                                    return {};
                                  });
  return rows;
}

// Three projects with a run each, and between them the row no reading can
// make a project.
std::string seed_store(const fs::path& folder) {
  // The storage writes to a file in the folder it was handed.
  const fs::path file = folder / "torvane.sqlite";
  {
    auto opened = storage::Storage::open(file, execution::failure);
    if (!opened) return opened.error();
    const std::vector<std::pair<std::string, std::string>> named = {
        {"p1", "Quillmere"}, {"p2", "Mossgate"}, {"p3", "Velloran"}};
    // Each run gets a different seed, so the three stored runs are not identical.
    int seed = 0;
    for (const auto& [id, name] : named) {
      models::Project project;
      project.id = id;
      project.name = name;
      project.path = "/home/dev/" + name;
      project.group = "Core";
      project.color = "blue";
      project.technologies = {"Node"};
      if (auto saved = (*opened)->save_project(project); !saved) return saved.error();
      models::Run run = models::testing::stored_sample_run(seed++, "/home/dev/" + name);
      run.project_id = id;
      run.project_name = name;
      if (auto saved = (*opened)->save_run(run); !saved) return saved.error();
      // The raw row goes in right after p1 is saved, so its rowid lies between p1's and p2's and
      // the unreadable row sits among readable ones.
      if (id == "p1") {
        auto connection = storage::sqlite::open(file.string());
        if (!connection) return connection.error();
        // Written over a second connection with plain SQL, because the storage's own save would
        // only store a whole project.
        auto inserted = storage::sqlite::execute(connection->get(), "INSERT INTO projects(id,data) VALUES ('bp',?1)",
                                                 {std::string_view(kUnreadableRow)});
        if (!inserted) return inserted.error();
      }
    }
    (*opened)->close();
  }
  // The storage is closed and destroyed by the end of the block above. Any error is returned as
  // text, which the engine reports through failure().
  return "";
}

// Each test gets its own temporary folder and its own engine over the seeded store. Members are
// destroyed in reverse order, so the engine closes before the folder is removed.
class WindowStore : public testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.root();
    // open returns false only when there is no display. A seeding error shows up in failure()
    // instead, which the next line checks.
    if (!system_.open(root_, seed_store)) {
      GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts "
                      "one with tests/virtual_display.sh)";
    }
    ASSERT_TRUE(system_.failure().empty()) << system_.failure();
  }
  void TearDown() override { system_.close(); }

  WebKitWebView* view() { return system_.window()->view(); }
  std::string js(const std::string& body) { return page(view(), body, kPatience); }
  bool until(const std::string& condition) { return page_until(view(), condition, kPatience); }

  support::testing::TemporaryDirectory folder_;
  fs::path root_;
  e2e::WindowEngine system_;
};

TEST_F(WindowStore, AnUnreadableProjectIsNamedAndTheOthersAreListed) {
  // The engine keeps its store under data/<identifier> below the root.
  const fs::path file = root_ / "data" / std::string(kIdentifier) / "torvane.sqlite";
  const std::vector<std::string> rows_before = project_rows(file);
  // Three projects plus the unreadable row.
  ASSERT_EQ(rows_before.size(), 4u);

  // Waits for all three conditions together: the warning alone could appear while cards are still
  // loading. On a timeout the page's text is printed.
  ASSERT_TRUE(until("document.querySelector('.store-warning') && !document.querySelector('.loading-state') && "
                    "document.querySelectorAll('.project-card').length === 3"))
      << js("return document.body.innerText;");
  const std::string warning = js("return document.querySelector('.store-warning').innerText;");
  EXPECT_NE(warning.find("1 stored project could not be read"), std::string::npos) << warning;
  EXPECT_NE(warning.find(std::string("bp: ") + kReason), std::string::npos) << warning;
  // Cards keep the order the projects were stored in, and the unreadable row between the first two
  // leaves no gap.
  EXPECT_EQ(js("return [...document.querySelectorAll('.project-card h3')].map(e => e.textContent).join(',');"),
            "Quillmere,Mossgate,Velloran");
  EXPECT_NE(js("return document.querySelector('.statusbar').innerText;").find("3 projects"), std::string::npos);

  // Waits for fonts and two animation frames, so the snapshot shows a painted page.
  js("await document.fonts.ready; await new Promise(done => requestAnimationFrame(() => "
     "requestAnimationFrame(done))); return '';");
  e2e::save_snapshot(view(), fs::path(TORVANE_SCREENSHOTS) / "window-unreadable-project-1440.png", kPatience);

  // The history of the listed projects is there too.
  js("[...document.querySelectorAll('aside.sidebar .nav-item')].find(e => e.textContent.includes('Runs')).click(); "
     "return '';");
  // The warning stays visible on the Runs view as well, next to the listed projects' history.
  EXPECT_TRUE(until("document.querySelector('.page-content').innerText.includes('Velloran') && "
                    "document.querySelector('.store-warning')"));
  // The engine is closed first, so no write can land after the rows are read back.
  system_.close();
  EXPECT_EQ(project_rows(file), rows_before) << "the unreadable row or its neighbours were rewritten";
}

}  // namespace
}  // namespace torvane::app
