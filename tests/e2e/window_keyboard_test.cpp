// The keyboard in the real window over the real native side, with keys sent
// to the web view as the keyboard sends them: the retention select looked
// through with the arrow keys deletes no run, and a smaller count deletes
// only once confirmed; the focus stays on a control near the one that went
// (a deleted action, the drawer's Stop once the run has ended, a removed
// project, Refresh while it runs). Run under xvfb-run (see CMakeLists).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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
  void key(guint keyval) { e2e::send_key(view(), keyval); }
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

  // A deleted action hands it to the next action's same control, the last one to the previous.
  js("[...document.querySelectorAll('.project-card .project-name')].find(b => b.textContent.includes('Atlas')).click();"
     "return '';");
  const std::string del_beta = "document.querySelector('[aria-label=\"Delete Beta\"]')";
  ASSERT_TRUE(focus(del_beta)) << shown();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("!" + del_beta)) << shown();
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Delete Nap'")) << focused();
  key(GDK_KEY_Return);
  ASSERT_TRUE(until("!document.querySelector('[aria-label=\"Delete Nap\"]')")) << shown();
  EXPECT_TRUE(until(std::string(kFocused) + " === 'Delete Alpha'")) << focused();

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
