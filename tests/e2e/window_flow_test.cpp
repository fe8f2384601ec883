// The finished interface in the real window over the real native side: the
// dispatcher, the store and the Runner in a data folder of the test's own
// (XDG_DATA_HOME), set up exactly as the application's setup step does. A
// fixture project is added through the add dialog and the folder picker, one
// of its actions is reviewed and run, its output followed in the drawer and
// exported through the save dialog. Then screenshots of the views, the
// project page, a dialog and the drawer at the window's two sizes. Run under a
// virtual display (see CMakeLists).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "execution/failure.hpp"
#include "models/sample_run_test_support.hpp"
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
using e2e::pump_until;
using support::testing::read_file;
using support::testing::write_file;

// A machine busy with other tests can be slow at everything: every wait polls
// for up to this long.
constexpr auto kPatience = 60s;

// A JavaScript string literal of `text` (no quotes or backslashes expected
// in what the tests pass, but escaped anyway).
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The first element matching `selector` whose text contains `text`.
std::string element(const std::string& selector, const std::string& text = "") {
  return "[...document.querySelectorAll(" + quoted(selector) + ")].find(e => e.textContent.includes(" +
         quoted(text) + "))";
}

// Points the chooser at `folder`, waits until it shows it, and accepts.
bool accept_in_folder(GtkFileChooser* chooser, const fs::path& folder) {
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  bool there = pump_until([&] {
    char* current = gtk_file_chooser_get_current_folder(chooser);
    bool same = current != nullptr && folder == current;
    g_free(current);
    return same;
  }, kPatience);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return there;
}

// Saves what the web view shows under build/screenshots, for people to look
// at; not part of any check.
void save_screenshot(WebKitWebView* view, const std::string& what, int width) {
  e2e::save_snapshot(view, fs::path(TORVANE_SCREENSHOTS) / ("window-" + what + "-" + std::to_string(width) + ".png"),
                     kPatience);
}

// The fixture project: a package.json whose one script prints three lines,
// one of them coloured.
constexpr char kPackageJson[] = R"({"name":"fixture-app","scripts":{"greet":"node greet.js"}})";
constexpr char kGreetScript[] =
    "console.log('greeting line 1');\n"
    "console.log('\\x1b[32mgreeting line 2\\x1b[0m');\n"
    "console.log('greeting line 3');\n";

// The history ordinary use leaves: as many finished runs as the snapshot
// lists, each with the 1 MiB of output the log keeps, the last line of each
// naming it. Their project is no longer registered, so the workspace starts
// empty while the history is full.
constexpr int kHistoryRuns = 500;
constexpr std::size_t kHistoryOutputBytes = 1024 * 1024;

std::string history_marker(int index) { return fmt::format("history-marker-{:04}-end", index); }

std::string seed_full_history(const fs::path& folder) {
  auto opened = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!opened) return opened.error();
  for (int index = 0; index < kHistoryRuns; ++index) {
    models::Run run = models::testing::stored_sample_run(index, "/tmp/demo");
    const std::string block = run.output;
    const std::string marker = history_marker(index) + "\n";
    while (run.output.size() + block.size() + marker.size() <= kHistoryOutputBytes) run.output += block;
    run.output += marker;
    if (auto saved = (*opened)->save_run(run); !saved) return saved.error();
  }
  return "";
}

class WindowFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_.emplace();
    root_ = folder_->root();
    write_file(project() / "package.json", kPackageJson);
    write_file(project() / "greet.js", kGreetScript);
    fs::create_directories(exports());
    // npm stays off the network.
    setenv("npm_config_update_notifier", "false", 1);
    setenv("npm_config_fund", "false", 1);
    if (!system_.open(root_, seed_full_history)) return;
    if (!system_.failure().empty()) return;
    loaded_ = page_until(view(), kEmptyWorkspace, kPatience);
    if (!loaded_) system_.fail("the interface did not load; it shows: " + page(view(), "return document.body.innerText;"));
  }
  static void TearDownTestSuite() {
    system_.close();
    folder_.reset();
  }
  void SetUp() override {
    if (system_.window() == nullptr) {
      GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts "
                      "one with tests/virtual_display.sh)";
    }
    ASSERT_TRUE(system_.failure().empty()) << system_.failure();
  }

  static fs::path project() { return root_ / "code" / "fixture-app"; }
  static fs::path exports() { return root_ / "exports"; }
  static WebKitWebView* view() { return system_.window()->view(); }
  std::string js(const std::string& body) { return page(view(), body, kPatience); }
  bool until(const std::string& condition) { return page_until(view(), condition, kPatience); }
  // Waits for the element, then clicks it.
  bool click(const std::string& selector, const std::string& text = "") {
    if (!until(element(selector, text))) return false;
    return js("const e = " + element(selector, text) + "; if (!e) return 'missing'; e.click(); return 'clicked';") ==
           "clicked";
  }
  std::string shown() { return js("return document.body.innerText;"); }
  // Fonts loaded and two frames drawn since the last change.
  void settle() {
    js("await document.fonts.ready; await new Promise(done => requestAnimationFrame(() => "
       "requestAnimationFrame(done))); return '';");
  }

  static constexpr char kEmptyWorkspace[] =
      "document.querySelector('.statusbar')?.textContent.includes('0 projects') && "
      "!document.querySelector('.loading-state')";

  static inline std::optional<support::testing::TemporaryDirectory> folder_;
  static inline fs::path root_;
  static inline e2e::WindowEngine system_;
  static inline bool loaded_ = false;
};

TEST_F(WindowFlow, AddAFolderRunItsActionFollowTheOutputAndExportIt) {
  // Added by the folder picker, inspected by the native detection, imported.
  ASSERT_TRUE(click(".page-heading-actions button", "Add project")) << shown();
  ASSERT_TRUE(click("[role=dialog] .browse-button")) << shown();
  GtkFileChooser* picker = e2e::wait_for_file_chooser(kPatience);
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(accept_in_folder(picker, project()));
  const std::string field = "document.querySelector('[role=dialog] input[aria-label=\"Project directory\"]')";
  ASSERT_TRUE(until(field + "?.value === " + quoted(project().string()))) << js("return " + field + "?.value;");
  ASSERT_TRUE(click("[role=dialog] .inspect-button"));
  ASSERT_TRUE(until(element("[role=dialog] .discovered-project", project().string()))) << shown();
  ASSERT_TRUE(click("[role=dialog] .modal-footer .primary", "Import 1 project")) << shown();
  ASSERT_TRUE(until("!document.querySelector('[role=dialog]') && " +
                    element(".project-card .project-name", "fixture-app")))
      << shown();
  EXPECT_TRUE(until("document.querySelector('.statusbar').textContent.includes('1 project')"));

  // Its detected action, from the card's menu, through the review.
  ASSERT_TRUE(click("[aria-label='More actions for fixture-app']"));
  ASSERT_TRUE(click(".project-card .dropdown-action", "Greet")) << shown();
  ASSERT_TRUE(until(element("[role=dialog] .run-review code", "$ npm run 'greet'"))) << shown();
  // Whatever the checks found on this machine, a warning is approved here.
  ASSERT_TRUE(until("document.querySelector('[role=dialog] .preflight-results')")) << shown();
  js("const box = document.querySelector('[role=dialog] .warning-override input');"
     "if (box && !box.checked) box.click(); return '';");
  ASSERT_TRUE(until("document.querySelector('[role=dialog] .modal-footer .button.primary')?.disabled === false"))
      << shown();
  // What the page's live region is given from here on, sentence by sentence.
  js("window.told = [];"
     "new MutationObserver(changes => { for (const change of changes)"
     "  if (change.target.closest?.('[aria-live=polite]'))"
     "    for (const node of change.addedNodes) window.told.push(node.textContent); })"
     ".observe(document.querySelector('[aria-live=polite]'), { childList: true, subtree: true }); return '';");
  ASSERT_TRUE(click("[role=dialog] .modal-footer .button.primary"));
  ASSERT_TRUE(until("!document.querySelector('[role=dialog]')")) << shown();

  // Followed live in the drawer to its end.
  const std::string drawer = "section[aria-label='Command session']";
  const std::string output = "document.querySelector(\"" + drawer + " .terminal-output\")";
  ASSERT_TRUE(until(output + "?.textContent.includes('greeting line 3')")) << shown();
  ASSERT_TRUE(until(element(drawer, "Succeeded · exit 0"))) << shown();
  EXPECT_EQ(js("return " + output + ".querySelector('.ansi-2')?.textContent ?? 'uncoloured';"), "greeting line 2");
  EXPECT_TRUE(until(element(drawer + " .terminal-meta code", "npm run 'greet'")));
  // A screen reader was told of its end once (of its start too, when the page
  // saw it running), and of no line of its output.
  ASSERT_TRUE(until("window.told.includes('fixture-app · Greet: succeeded')")) << js("return window.told.join('|');");
  const std::string told = js("return window.told.join('|');");
  EXPECT_TRUE(told == "fixture-app · Greet: started|fixture-app · Greet: succeeded" ||
              told == "fixture-app · Greet: succeeded")
      << told;

  // Exported through the native save dialog into a folder of the test's own.
  ASSERT_TRUE(click(drawer + " .output-controls button", "Export sanitized log"));
  GtkFileChooser* saver = e2e::wait_for_file_chooser(kPatience);
  ASSERT_NE(saver, nullptr);
  char* name = gtk_file_chooser_get_current_name(saver);
  const std::string suggested = name != nullptr ? name : "";
  g_free(name);
  EXPECT_TRUE(suggested.starts_with("torvane-") && suggested.ends_with(".log")) << suggested;
  ASSERT_TRUE(accept_in_folder(saver, exports()));
  const fs::path exported = exports() / suggested;
  ASSERT_TRUE(pump_until([&] { return fs::exists(exported) && fs::file_size(exported) > 0; }, kPatience));
  const std::string log = read_file(exported);
  for (const char* line : {"greeting line 1\n", "greeting line 2\n", "greeting line 3\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << "the exported log is plain text: " << log;
  EXPECT_EQ(js("return document.querySelector(\"" + drawer + " .log-notice\")?.textContent ?? 'none';"), "none");

  // The run is stored as it ended.
  Dispatcher dispatcher(system_.state());
  auto snapshot = dispatcher.invoke("snapshot", "{}");
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_NE(snapshot->find(R"("status":"success")"), std::string::npos);
  EXPECT_NE(snapshot->find(project().string()), std::string::npos);
}

// Started over a full history: the runs are listed, a word of an output finds
// its run, and the drawer shows the stored tail down to its last line.
TEST_F(WindowFlow, AFullHistoryIsListedSearchedByItsOutputAndShownInTheDrawer) {
  ASSERT_TRUE(click(".sidebar .nav-item", "Runs")) << shown();
  ASSERT_TRUE(until("document.querySelector('.data-table tbody tr')")) << shown();
  const std::string wanted = history_marker(123);
  js("const field = document.querySelector('input[aria-label=\"Search history\"]');"
     "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
     "set.call(field, " + quoted(wanted) + "); field.dispatchEvent(new Event('input', {bubbles: true}));"
     "return '';");
  ASSERT_TRUE(until("document.querySelectorAll('.data-table tbody tr').length === 1")) << shown();
  ASSERT_TRUE(click(".data-table tbody tr"));
  const std::string drawer = "section[aria-label='Command session']";
  const std::string output = "document.querySelector(\"" + drawer + " .terminal-output\")";
  ASSERT_TRUE(until(output + "?.textContent.includes(" + quoted(wanted) + ")")) << shown();
  EXPECT_EQ(js("return " + output + ".textContent.includes(" + quoted(history_marker(124)) + ") ? 'other' : 'own';"),
            "own");
  js("document.querySelector(\"" + drawer + " [aria-label='Close terminal']\")?.click(); return '';");
  js("const field = document.querySelector('input[aria-label=\"Search history\"]');"
     "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
     "set.call(field, ''); field.dispatchEvent(new Event('input', {bubbles: true})); return '';");
  ASSERT_TRUE(click(".sidebar .nav-item", "The Wendle")) << shown();
}

// A run printing as fast as it can, followed in the window's drawer: the page
// keeps answering, Stop ends the run, and once it has ended the drawer counts
// and shows the stored tail's lines.
TEST_F(WindowFlow, AFloodIsFollowedStoppedAndEndsShowingTheStoredTail) {
  const fs::path folder = root_ / "code" / "flood";
  fs::create_directories(folder);
  models::Project flood;
  flood.id = "flood";
  flood.name = "Flood";
  flood.path = folder.string();
  models::Preset yes;
  yes.id = "yes";
  yes.name = "Yes";
  yes.command = "yes";
  flood.commands.push_back(yes);
  Dispatcher dispatcher(system_.state());
  auto saved = dispatcher.invoke("save_project", R"({"project":)" + flood.serialize() + "}");
  ASSERT_TRUE(saved.has_value()) << saved.error();

  const std::string run_id = js(
      "const review = await window.__TORVANE__.invoke('prepare_execution', {projectId: 'flood', presetId: 'yes'});"
      "const run = await window.__TORVANE__.invoke('run_command', "
      "{executionId: review.id, confirmation: 'run', warnings: true});"
      "return run.id;");
  ASSERT_FALSE(run_id.empty());
  ASSERT_TRUE(click(".statusbar button", "Terminal")) << shown();
  const std::string drawer = "section[aria-label='Command session']";
  const std::string count = "document.querySelector(\"" + drawer + " .output-controls > span\")?.textContent";
  ASSERT_TRUE(until("(" + count + " ?? '').endsWith('lines · showing last 2,000')")) << shown();
  // Two seconds into the flood the page still answers, and Stop ends the run.
  js("await new Promise(done => setTimeout(done, 2000)); return '';");
  ASSERT_TRUE(until(element(drawer + " .terminal-time", "running"))) << shown();
  save_screenshot(view(), "flood", 1440);
  ASSERT_TRUE(click(drawer + " [aria-label='Stop command']"));
  ASSERT_TRUE(until(element(drawer + " .terminal-time", "cancelled"))) << shown();

  auto loaded = dispatcher.invoke("load_execution", R"({"runId":")" + run_id + R"("})");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  auto stored = models::Run::parse(*loaded);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->status.text(), "cancelled");
  const std::size_t lines = static_cast<std::size_t>(std::ranges::count(stored->output, '\n')) + 1;
  ASSERT_GT(lines, 2000u);
  EXPECT_TRUE(until(count + " === '" + std::to_string(lines) + " lines · showing last 2,000'"))
      << js("return " + count + ";") << " against " << lines << " stored lines";
  const std::string last_number = "[...document.querySelectorAll(\"" + drawer +
                                  " .line-number\")].at(-1)?.textContent";
  EXPECT_TRUE(until(last_number + " === '" + std::to_string(lines) + "'")) << js("return " + last_number + ";");
  js("document.querySelector(\"" + drawer + " [aria-label='Close terminal']\")?.click(); return '';");
  auto removed = dispatcher.invoke("remove_project", R"({"projectId":"flood"})");
  EXPECT_TRUE(removed.has_value()) << removed.error();
}

// A repository whose HEAD is a FIFO holds every git that opens it until
// something writes there. The page asks for that project's suggestions
// (which inspect git); while that git is held, the window still answers the
// page, and once HEAD answers the suggestions arrive.
TEST_F(WindowFlow, AStalledRepositoryDoesNotHoldTheWindow) {
  const fs::path folder = root_ / "code" / "stalled";
  fs::create_directories(folder);
  ASSERT_EQ(std::system(("git init -q '" + folder.string() + "'").c_str()), 0);
  const fs::path head = folder / ".git" / "HEAD";
  fs::remove(head);
  ASSERT_EQ(::mkfifo(head.c_str(), 0600), 0);
  models::Project stalled;
  stalled.id = "stalled";
  stalled.name = "Stalled";
  stalled.path = folder.string();
  Dispatcher dispatcher(system_.state());
  auto saved = dispatcher.invoke("save_project", R"({"project":)" + stalled.serialize() + "}");
  ASSERT_TRUE(saved.has_value()) << saved.error();

  js("window.stalledAnswer = 'waiting';"
     "window.__TORVANE__.invoke('suggest_actions', {projectId: 'stalled'}).then("
     "  () => { window.stalledAnswer = 'answered'; }, e => { window.stalledAnswer = 'error ' + e; });"
     "return '';");
  // A writer can open the FIFO only once a reader holds it: a git is held.
  int writer = -1;
  ASSERT_TRUE(pump_until([&] {
    writer = ::open(head.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) e2e::pump_for(10ms);
    return writer >= 0;
  }, kPatience)) << "no git opened the stalled HEAD";
  // The page's script runs on the window's main thread: it answers while
  // the git is held.
  EXPECT_EQ(js("return window.stalledAnswer;"), "waiting");
  // HEAD answers from now on: a plain file in the FIFO's place, and the held
  // git reads the same text.
  write_file(folder / ".git" / "HEAD.new", "ref: refs/heads/main\n");
  fs::rename(folder / ".git" / "HEAD.new", head);
  const std::string text = "ref: refs/heads/main\n";
  EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  EXPECT_TRUE(until("window.stalledAnswer !== 'waiting'"));
  EXPECT_EQ(js("return window.stalledAnswer;"), "answered");
  auto removed = dispatcher.invoke("remove_project", R"({"projectId":"stalled"})");
  EXPECT_TRUE(removed.has_value()) << removed.error();
}

// Not a check: pictures of the finished interface with the project and its
// run in place, at the window's first and smallest sizes.
TEST_F(WindowFlow, Screenshots) {
  GtkWindow* window = system_.window()->window();
  const std::string drawer = "section[aria-label='Command session']";
  for (auto [width, height] : {std::pair{1440, 940}, std::pair{920, 650}}) {
    gtk_window_resize(window, width, height);
    ASSERT_TRUE(pump_until([&] { return js("return String(window.innerWidth);") == std::to_string(width); },
                           kPatience));
    // Each view from the sidebar, with the drawer closed.
    js("document.querySelector(\"" + drawer + " [aria-label='Close terminal']\")?.click(); return '';");
    for (const auto& [label, what] : std::vector<std::pair<std::string, std::string>>{
             {"The Wendle", "home"}, {"Dashboard", "dashboard"}, {"Runs", "runs"}, {"Settings", "settings"}}) {
      ASSERT_TRUE(click(".sidebar .nav-item", label)) << shown();
      ASSERT_TRUE(until(element(".page-heading h1, .page-heading h2", label))) << shown();
      settle();
      save_screenshot(view(), what, width);
    }
    ASSERT_TRUE(click(".sidebar .nav-item", "The Wendle"));
    ASSERT_TRUE(click(".project-card .project-name", "fixture-app"));
    ASSERT_TRUE(until("document.querySelector('.detail-header')")) << shown();
    settle();
    save_screenshot(view(), "project", width);

    ASSERT_TRUE(click(".sidebar .nav-item", "The Wendle"));
    ASSERT_TRUE(click(".page-heading-actions button", "Add project"));
    ASSERT_TRUE(until("document.querySelector('[role=dialog]')"));
    settle();
    save_screenshot(view(), "add-dialog", width);
    js("document.querySelector('[role=dialog] .modal-footer .button.secondary')?.click(); return '';");
    ASSERT_TRUE(until("!document.querySelector('[role=dialog]')"));

    ASSERT_TRUE(click(".statusbar button", "Terminal"));
    ASSERT_TRUE(until("document.querySelector(\"" + drawer + " .terminal-output\")")) << shown();
    settle();
    save_screenshot(view(), "drawer", width);
  }
  gtk_window_resize(window, 1440, 940);
}

}  // namespace
}  // namespace torvane::app
