// The keyboard in the real window over the real native side, with keys sent
// to the web view as the keyboard sends them: the retention select looked
// through with the arrow keys deletes no run, and a smaller count deletes
// only once confirmed; Tab and Shift+Tab go round every kind of dialog and
// never leave it; the focus stays on a control near the one that went (a
// deleted action hands it to a control that deletes nothing, the drawer's
// Stop once the run has ended, a removed project, Refresh while it runs).
// Run under xvfb-run (see CMakeLists).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
#include "tests/e2e/window_keys.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::page;
using e2e::page_until;

constexpr auto kPatience = 60s;
constexpr int kFinishedRuns = 130;

// The history a while of use leaves: finished runs of small output.
std::string seed_history(const fs::path& folder) {
  auto opened = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
  if (!opened) return opened.error();
  for (int index = 0; index < kFinishedRuns; ++index) {
    models::Run run = models::testing::stored_sample_run(index, "/tmp/demo");
    run.output.resize(200);
    run.details.output_events.clear();
    if (auto saved = (*opened)->save_run(run); !saved) return saved.error();
  }
  return "";
}

// The focused element's label, else its text; "BODY" when nothing has it.
constexpr char kFocused[] =
    "(() => { const a = document.activeElement; if (!a || a === document.body) return 'BODY';"
    " return a.getAttribute('aria-label') ?? a.textContent.trim(); })()";

// The topmost dialog's controls that Tab reaches (shown, enabled, in the tab
// order, not inside a closed disclosure), numbered in document order; the focus put on the first. Answers
// how many there are.
constexpr char kMarkControls[] =
    "const boxes = document.querySelectorAll('[role=dialog]'); const box = boxes[boxes.length - 1];"
    "const shown = [...box.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]')]"
    "  .filter(c => !c.disabled && c.tabIndex >= 0 && c.getClientRects().length > 0"
    "    && getComputedStyle(c).visibility !== 'hidden' && (c.matches('summary') || !c.closest('details:not([open])')));"
    "shown.forEach((c, i) => { c.dataset.walk = String(i); }); shown[0]?.focus(); return String(shown.length);";

// The number of the focused control of the topmost dialog, else where the
// focus is.
constexpr char kWalkAt[] =
    "(() => { const boxes = document.querySelectorAll('[role=dialog]'); const box = boxes[boxes.length - 1];"
    " const a = document.activeElement; if (box && box.contains(a) && a.dataset.walk !== undefined) return a.dataset.walk;"
    " const what = !a || a === document.body ? 'BODY' : (a.getAttribute('aria-label') ?? a.textContent.trim().slice(0, 40));"
    " return (box && box.contains(a) ? 'unnumbered: ' : 'outside the dialog: ') + what; })()";

class WindowKeyboard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_.emplace();
    root_ = folder_->root();
    if (!system_.open(root_, seed_history)) return;
    gtk_window_present(system_.window()->window());
    if (system_.failure().empty() &&
        !page_until(system_.window()->view(),
                    "document.querySelector('.statusbar') && !document.querySelector('.loading-state')", kPatience)) {
      system_.fail("the interface did not load");
    }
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

  WebKitWebView* view() { return system_.window()->view(); }
  std::string js(const std::string& body) { return page(view(), body, kPatience); }
  bool until(const std::string& condition) { return page_until(view(), condition, kPatience); }
  std::string shown() { return js("return document.body.innerText;"); }
  std::string focused() { return js(std::string("return ") + kFocused + ";"); }
  // Focuses the element the expression finds; false when there is none.
  bool focus(const std::string& element) {
    if (!until(element)) return false;
    return js("const e = " + element + "; e.focus(); return String(document.activeElement === e);") == "true";
  }
  // `modifiers` are the ones held (GDK_SHIFT_MASK, GDK_CONTROL_MASK).
  void key(guint keyval, guint modifiers = 0) {
    e2e::send_key(view(), keyval, static_cast<GdkModifierType>(modifiers));
  }
  // A key pressed and released, once the page has seen it go up: the keys
  // reach the web process in order, and the next look at the page waits
  // for the one before to have been handled.
  bool tap(guint keyval, guint modifiers = 0) {
    const std::string before =
        js("if (!window.__keyups) { window.__keyups = {count: 0};"
           " window.addEventListener('keyup', () => { window.__keyups.count++; }, true); }"
           " return String(window.__keyups.count);");
    key(keyval, modifiers);
    return until("String(window.__keyups.count) !== '" + before + "'");
  }
  bool click(const std::string& element) {
    if (!until(element)) return false;
    js(element + ".click(); return '';");
    return true;
  }
  // Tab from the topmost dialog's first control once round its controls,
  // then Shift+Tab once round: the focus is expected at each control in turn
  // and back at the first, both ways, and never outside the dialog.
  void walk_both_ways(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string marked = js(kMarkControls);
    int count = 0;
    std::from_chars(marked.data(), marked.data() + marked.size(), count);
    ASSERT_GT(count, 0) << marked;
    ASSERT_EQ(js(std::string("return ") + kWalkAt + ";"), "0");
    std::vector<std::string> forward, expected_forward, backward, expected_backward;
    for (int step = 1; step <= count; ++step) {
      ASSERT_TRUE(tap(GDK_KEY_Tab)) << "Tab was not seen by the page";
      forward.push_back(js(std::string("return ") + kWalkAt + ";"));
      expected_forward.push_back(std::to_string(step % count));
    }
    for (int step = 1; step <= count; ++step) {
      ASSERT_TRUE(tap(GDK_KEY_Tab, GDK_SHIFT_MASK)) << "Shift+Tab was not seen by the page";
      backward.push_back(js(std::string("return ") + kWalkAt + ";"));
      expected_backward.push_back(std::to_string(count - step));
    }
    EXPECT_EQ(forward, expected_forward) << "Tab";
    EXPECT_EQ(backward, expected_backward) << "Shift+Tab";
  }
  bool navigate(const std::string& view_name) {
    return js("const b = [...document.querySelectorAll('.sidebar .nav-item')].find(e => e.title === '" + view_name +
              "'); b?.click(); return String(Boolean(b));") == "true";
  }
  std::size_t stored_runs() {
    Dispatcher dispatcher(system_.state());
    auto snapshot = dispatcher.invoke("snapshot", "{}");
    if (!snapshot) return 0;
    std::size_t count = 0;
    for (std::size_t at = snapshot->find(R"("presetId")"); at != std::string::npos;
         at = snapshot->find(R"("presetId")", at + 1)) {
      ++count;
    }
    return count;
  }
  std::string save(const models::Project& project) {
    Dispatcher dispatcher(system_.state());
    auto saved = dispatcher.invoke("save_project", R"({"project":)" + project.serialize() + "}");
    return saved ? "" : saved.error();
  }

  static inline std::optional<support::testing::TemporaryDirectory> folder_;
  static inline fs::path root_;
  static inline e2e::WindowEngine system_;
};

constexpr char kSelect[] = "document.querySelector('select[aria-label=\"Execution retention\"]')";
const std::string kSelectValue = std::string(kSelect) + "?.value";

TEST_F(WindowKeyboard, TheRetentionArrowKeysDeleteNothingAndASmallerCountOnlyOnceConfirmed) {
  ASSERT_EQ(stored_runs(), static_cast<std::size_t>(kFinishedRuns));
  ASSERT_TRUE(navigate("Runs")) << shown();
  ASSERT_TRUE(focus(kSelect)) << shown();
  ASSERT_TRUE(until(kSelectValue + " === '500'"));

  // 500 → 100 would delete 30: asked, and Escape leaves it.
  const std::string dialog = "document.querySelector('[role=dialog]')";
  key(GDK_KEY_Up);
  ASSERT_TRUE(until(dialog + "?.textContent.includes('30 completed runs will be deleted for good')")) << shown();
  EXPECT_EQ(stored_runs(), static_cast<std::size_t>(kFinishedRuns));
  key(GDK_KEY_Escape);
  ASSERT_TRUE(until("!" + dialog)) << shown();
  EXPECT_EQ(focused(), "Execution retention");
  EXPECT_TRUE(until(kSelectValue + " === '500'"));

  // Larger counts delete nothing and are set at once.
  key(GDK_KEY_Down);
  ASSERT_TRUE(until(kSelectValue + " === '1000'")) << shown();
  key(GDK_KEY_Down);
  ASSERT_TRUE(until(kSelectValue + " === '5000'")) << shown();
  key(GDK_KEY_Up);
  ASSERT_TRUE(until(kSelectValue + " === '1000'")) << shown();
  EXPECT_EQ(stored_runs(), static_cast<std::size_t>(kFinishedRuns));
  EXPECT_EQ(js("return String(Boolean(" + dialog + "));"), "false");

  // 1000 → 500 keeps all 130; 500 → 100 asks, and its confirmation deletes 30.
  key(GDK_KEY_Up);
  ASSERT_TRUE(until(kSelectValue + " === '500'")) << shown();
  key(GDK_KEY_Up);
  ASSERT_TRUE(until(dialog + "?.textContent.includes('30 completed runs will be deleted for good')")) << shown();
  EXPECT_EQ(stored_runs(), static_cast<std::size_t>(kFinishedRuns));
  js("[...document.querySelectorAll('[role=dialog] button')].find(b => b.textContent === 'Delete 30 completed runs')"
     "?.click(); return '';");
  ASSERT_TRUE(until("document.querySelector('.toast')?.textContent.includes('Keeping the latest 100 completed')"))
      << shown();
  EXPECT_EQ(stored_runs(), 100u);
  EXPECT_TRUE(until(kSelectValue + " === '100'"));
}

models::Preset action(const std::string& id, const std::string& name, std::uint64_t order, const std::string& command) {
  models::Preset preset;
  preset.id = id;
  preset.name = name;
  preset.command = command;
  preset.category = "Build";
  preset.sort_order = order;
  return preset;
}

// Every kind of dialog, opened as a user opens it, walked round with Tab and
// with Shift+Tab (ISO_Left_Tab with Shift held, as GTK delivers it).
TEST_F(WindowKeyboard, TabAndShiftTabGoRoundEveryDialogAndNeverLeaveIt) {
  const fs::path code = root_ / "walked";
  for (const char* name : {"harbor", "quay"}) {
    support::testing::write_file(code / name / "Makefile", "build:\n\ttrue\n");
  }
  models::Project harbor;
  harbor.id = "harbor";
  harbor.name = "Harbor";
  harbor.path = (code / "harbor").string();
  harbor.commands = {action("serve", "Serve", 0, "true")};
  harbor.commands[0].category = "Development";
  ASSERT_EQ(save(harbor), "");
  ASSERT_TRUE(navigate("The Wendle"));
  const std::string card = "[...document.querySelectorAll('.project-card')].find(c => c.textContent.includes('Harbor'))";
  ASSERT_TRUE(until(card)) << shown();

  const std::string dialog = "document.querySelector('[role=dialog]')";
  const auto heading_button = [](const char* text) {
    return std::string("[...document.querySelectorAll('.page-heading-actions button')].find(b => b.textContent.includes('") +
           text + "'))";
  };
  struct Case {
    const char* name;
    std::function<bool()> open;
  };
  const std::vector<Case> cases = {
      {"the command palette, opened with Ctrl+K",
       [&] { return tap(GDK_KEY_k, GDK_CONTROL_MASK) && until(dialog + "?.textContent.includes('Command center')"); }},
      {"the add dialog", [&] { return click(heading_button("Add project")) && until(dialog); }},
      {"the scan dialog with a registered and a new project found",
       [&] {
         if (!click(heading_button("Scan projects")) || !until(dialog)) return false;
         js("const field = document.querySelector('[role=dialog] input');"
            "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, '" +
            code.string() + "'); field.dispatchEvent(new Event('input', {bubbles: true})); return '';");
         return click("document.querySelector('[role=dialog] .inspect-button:not(:disabled)')") &&
                until("document.querySelectorAll('[role=dialog] .discovered-project').length === 2");
       }},
      {"the review of an action",
       [&] {
         return click(card + ".querySelector('.card-actions .subtle-btn.start')") &&
                until(dialog + "?.querySelector('.preflight-check') && !" + dialog +
                      ".textContent.includes('Running read-only preflight checks')");
       }},
      {"the action editor", [&] { return click("document.querySelector('[aria-label=\"Add action to Harbor\"]')") && until(dialog); }},
      {"the action editor with its policy open",
       [&] {
         return click("document.querySelector('[aria-label=\"Add action to Harbor\"]')") &&
                click(dialog + "?.querySelector('summary')") && until(dialog + ".querySelector('details[open]')");
       }},
      {"the help dialog", [&] { return click("document.querySelector('.sidebar-bottom button[title=\"Help & shortcuts\"]')") && until(dialog); }},
      {"the removal dialog",
       [&] {
         return click(card + ".querySelector('.project-name')") &&
                click("[...document.querySelectorAll('.page-tabs button')].find(b => b.textContent.includes('Settings'))") &&
                click("document.querySelector('.settings-panel .danger-zone .danger-button')") && until(dialog);
       }},
  };
  for (const Case& opened : cases) {
    ASSERT_TRUE(opened.open()) << opened.name << "\n" << shown();
    walk_both_ways(opened.name);
    ASSERT_TRUE(tap(GDK_KEY_Escape));
    ASSERT_TRUE(until("!" + dialog)) << opened.name;
    ASSERT_TRUE(navigate("The Wendle"));
  }
}

TEST_F(WindowKeyboard, TheFocusStaysNearAControlThatGoes) {
  const fs::path folder = root_ / "code" / "atlas";
  fs::create_directories(folder);
  models::Project atlas;
  atlas.id = "atlas";
  atlas.name = "Atlas";
  atlas.path = folder.string();
  atlas.commands = {action("alpha", "Alpha", 0, "true"), action("beta", "Beta", 1, "true"),
                    action("nap", "Nap", 2, "sleep 300")};
  ASSERT_EQ(save(atlas), "");
  ASSERT_TRUE(navigate("The Wendle"));
  ASSERT_TRUE(until("document.querySelector('.project-card .project-name')")) << shown();

  // Refresh keeps the focus while it runs and after.
  const std::string refresh = "document.querySelector('.refresh-button')";
  ASSERT_TRUE(focus(refresh));
  key(GDK_KEY_Return);
  EXPECT_TRUE(until(refresh + ".getAttribute('aria-disabled') === 'false' && document.activeElement === " + refresh));

  // The drawer's Stop hands the focus to Rerun once the run has ended.
  const std::string run_id = js(
      "const review = await window.__TORVANE__.invoke('prepare_execution', {projectId: 'atlas', presetId: 'nap'});"
      "const run = await window.__TORVANE__.invoke('run_command', "
      "{executionId: review.id, confirmation: 'run', warnings: true}); return run.id;");
  ASSERT_FALSE(run_id.empty());
  js("[...document.querySelectorAll('.statusbar button')].find(b => b.textContent.includes('Terminal')).click();"
     "return '';");
  const std::string stop = "document.querySelector('section[aria-label=\"Command session\"] [aria-label=\"Stop command\"]')";
  ASSERT_TRUE(focus(stop)) << shown();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("!" + stop)) << shown();
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Rerun command'")) << focused();
  js("document.querySelector('section[aria-label=\"Command session\"] [aria-label=\"Close terminal\"]')?.click();"
     "return '';");

  // Every control of an action's row names its action.
  js("[...document.querySelectorAll('.project-card .project-name')].find(b => b.textContent.includes('Atlas')).click();"
     "return '';");
  ASSERT_TRUE(until("document.querySelectorAll('.project-action-row').length === 3")) << shown();
  EXPECT_EQ(js("return [...document.querySelectorAll('.project-action-row')[1].querySelectorAll('button')]"
               ".map(b => b.getAttribute('aria-label') ?? b.textContent.trim()).join(' | ');"),
            "Move Beta up | Pin Beta | Move Beta down | Edit Beta | Delete Beta | Run Beta | More options for Beta");

  // A deleted action hands it to the next action's Run, the last one to the
  // previous action's Run: a second Enter opens a review and deletes nothing.
  const std::string listed = "[...document.querySelectorAll('.project-action-row strong')].map(e => e.textContent).join(',')";
  const std::string del_beta = "document.querySelector('[aria-label=\"Delete Beta\"]')";
  ASSERT_TRUE(focus(del_beta)) << shown();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("!" + del_beta)) << shown();
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Run Nap'")) << focused();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("document.querySelector('[role=dialog]')?.textContent.includes('Review project action')")) << shown();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(until("!document.querySelector('[role=dialog]')")) << shown();
  EXPECT_EQ(js("return " + listed + ";"), "Alpha,Nap");
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Run Nap'")) << focused();
  ASSERT_TRUE(focus("document.querySelector('[aria-label=\"Delete Nap\"]')")) << shown();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("!document.querySelector('[aria-label=\"Delete Nap\"]')")) << shown();
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Run Alpha'")) << focused();

  // A removed project hands it to the list it was in.
  js("[...document.querySelectorAll('.page-tabs button')].find(b => b.textContent.includes('Settings')).click();"
     "return '';");
  ASSERT_TRUE(focus("document.querySelector('.settings-panel .danger-zone .danger-button')")) << shown();
  key(GDK_KEY_Return);
  const std::string remove =
      "[...document.querySelectorAll('[role=dialog] button')].find(b => b.textContent === 'Remove project')";
  ASSERT_TRUE(focus(remove)) << shown();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("document.querySelector('.toast')?.textContent.includes('Project removed')")) << shown();
  EXPECT_TRUE(until("document.activeElement?.matches('.projects-section')")) << focused();
}

}  // namespace
}  // namespace torvane::app
