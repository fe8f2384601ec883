// The page's zoom in the real window, with keys and the wheel sent as the
// devices send them: Ctrl+plus, Ctrl+=, Ctrl+minus and Ctrl+0 and Ctrl with
// the wheel step the page's zoom as a browser does, within 50 % and 300 %;
// the page lays itself out at the new size; the level is kept when the
// window is opened again, and without a kept level the page starts at the
// desktop's text scaling factor. Run under a virtual display (see
// CMakeLists), with GSettings in memory.
#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/data_folder.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/window_zoom_linux.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "tests/e2e/page_script.hpp"
#include "tests/e2e/window_engine.hpp"
#include "tests/e2e/window_keys.hpp"

namespace torvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::page;
using e2e::page_until;
using e2e::pump_until;

constexpr auto kPatience = 60s;
constexpr GdkModifierType kCtrl = GDK_CONTROL_MASK;
constexpr GdkModifierType kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

class WindowZoomTest : public testing::Test {
 protected:
  void SetUp() override {
    // Never the desktop's own settings: the test changes them.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    desktop_.reset(g_settings_new("org.gnome.desktop.interface"));
    g_settings_set_double(desktop_.get(), "text-scaling-factor", 1.0);
    ASSERT_TRUE(open()) << "no display could be opened: this test runs under a virtual display (ctest starts "
                           "one with tests/virtual_display.sh)";
  }
  void TearDown() override { system_.close(); }

  // The window opened afresh over the same folders, as a restart opens it.
  bool open() {
    system_.close();
    if (!system_.open(folder_.root(), [](const fs::path&) { return std::string(); })) return false;
    EXPECT_TRUE(system_.failure().empty()) << system_.failure();
    gtk_window_present(system_.window()->window());
    EXPECT_TRUE(page_until(view(), "document.querySelector('.statusbar')", kPatience)) << "the page did not load";
    return true;
  }

  WebKitWebView* view() { return system_.window()->view(); }
  double level() { return webkit_web_view_get_zoom_level(view()); }

  // The page lays itself out at `zoom`: its viewport, in CSS pixels, is the
  // view's width divided by it.
  bool page_shows(double zoom) {
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view()));
    const std::string expected = std::to_string(width / zoom);
    return page_until(view(), "Math.abs(window.innerWidth - " + expected + ") <= 2", kPatience);
  }

  void expect_zoom(double zoom, const std::string& after) {
    EXPECT_NEAR(level(), zoom, 1e-9) << after;
    EXPECT_TRUE(page_shows(zoom)) << after << ": the page's viewport is " << page(view(), "return String(window.innerWidth);", kPatience)
                                  << " CSS pixels in " << gtk_widget_get_allocated_width(GTK_WIDGET(view()));
  }

  support::testing::TemporaryDirectory folder_;
  e2e::WindowEngine system_;
  GObjectPtr<GSettings> desktop_;
};

TEST_F(WindowZoomTest, CtrlKeysAndTheWheelStepThePageZoomWithinItsBounds) {
  expect_zoom(1.0, "at start");
  struct Step {
    guint key;
    GdkModifierType modifiers;
    double zoom;
    const char* name;
  };
  // Plus is Shift with = on most keyboards; both mean bigger.
  const Step steps[] = {
      {GDK_KEY_plus, kCtrlShift, 1.1, "Ctrl+plus"}, {GDK_KEY_equal, kCtrl, 1.25, "Ctrl+="},
      {GDK_KEY_KP_Add, kCtrl, 1.5, "Ctrl+keypad plus"}, {GDK_KEY_minus, kCtrl, 1.25, "Ctrl+minus"},
      {GDK_KEY_0, kCtrl, 1.0, "Ctrl+0"},          {GDK_KEY_minus, kCtrl, 0.9, "Ctrl+minus below 100 %"},
      // Without Ctrl the keys are the page's.
      {GDK_KEY_plus, GDK_SHIFT_MASK, 0.9, "plus alone"},
      // Ctrl+Shift with a digit is an action's shortcut, not a reset.
      {GDK_KEY_0, kCtrlShift, 0.9, "Ctrl+Shift+0"},
  };
  for (const Step& step : steps) {
    e2e::send_key(view(), step.key, step.modifiers);
    expect_zoom(step.zoom, step.name);
  }

  e2e::send_wheel(view(), GDK_SCROLL_UP, kCtrl);
  expect_zoom(1.0, "Ctrl with the wheel up");
  e2e::send_wheel(view(), GDK_SCROLL_DOWN, kCtrl);
  expect_zoom(0.9, "Ctrl with the wheel down");
  e2e::send_wheel(view(), GDK_SCROLL_UP, GdkModifierType(0));
  expect_zoom(0.9, "the wheel alone scrolls");

  for (int i = 0; i < 20; ++i) e2e::send_key(view(), GDK_KEY_equal, kCtrl);
  expect_zoom(3.0, "at most 300 %");
  for (int i = 0; i < 20; ++i) e2e::send_key(view(), GDK_KEY_minus, kCtrl);
  expect_zoom(0.5, "at least 50 %");
}

TEST_F(WindowZoomTest, TheLevelIsKeptAcrossARestartAndCtrl0GoesBackToTheDesktopsScaling) {
  e2e::send_key(view(), GDK_KEY_plus, kCtrlShift);
  e2e::send_key(view(), GDK_KEY_plus, kCtrlShift);
  expect_zoom(1.25, "before the restart");
  ASSERT_TRUE(open());
  expect_zoom(1.25, "kept across the restart");

  // A kept level wins over the desktop's scaling; Ctrl+0 goes back to it,
  // and it applies at the next start again, when it has changed meanwhile.
  g_settings_set_double(desktop_.get(), "text-scaling-factor", 1.5);
  ASSERT_TRUE(open());
  expect_zoom(1.25, "the kept level wins");
  e2e::send_key(view(), GDK_KEY_0, kCtrl);
  expect_zoom(1.5, "Ctrl+0: the desktop's scaling");
  g_settings_set_double(desktop_.get(), "text-scaling-factor", 1.15);
  ASSERT_TRUE(open());
  expect_zoom(1.15, "the desktop's new scaling at start");
  e2e::send_key(view(), GDK_KEY_equal, kCtrl);
  expect_zoom(1.25, "a step up from the desktop's scaling");
}

TEST_F(WindowZoomTest, AKeptLevelThatCannotBeReadStartsAtTheDesktopsScaling) {
  g_settings_set_double(desktop_.get(), "text-scaling-factor", 1.25);
  auto data = app::application_data_folder();
  ASSERT_TRUE(data);
  support::testing::write_file(*data / kZoomSettingsFile, "{\"zoom\":");
  ASSERT_TRUE(open());
  expect_zoom(1.25, "a cut-off file");
  e2e::send_key(view(), GDK_KEY_minus, kCtrl);
  expect_zoom(1.1, "a step down");
  EXPECT_EQ(support::testing::read_file(*data / kZoomSettingsFile), "{\"zoom\":1.1}\n");
}

}  // namespace
}  // namespace torvane::shell
