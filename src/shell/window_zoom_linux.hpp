// The page's zoom in the window, done by the web view as a browser does:
// Ctrl+plus (or Ctrl+=), Ctrl+minus and Ctrl+0, and Ctrl with the wheel.
// The chosen level is kept in a small settings file; without one the page
// starts at the desktop's text scaling factor.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace torvane::shell {

// The name of the settings file in the application data folder.
inline constexpr char kZoomSettingsFile[] = "window.json";

class WindowZoom {
 public:
  // Main thread. Sets the view's starting level (the saved one, else the
  // desktop's text scaling factor) and handles the keys on `window` and the
  // wheel on `view` while this lives. `settings` is the file the level is
  // kept in: a change is written beside it and renamed over it; nothing is
  // kept without one.
  WindowZoom(GtkWindow* window, WebKitWebView* view, std::optional<std::filesystem::path> settings);
  ~WindowZoom();
  WindowZoom(const WindowZoom&) = delete;
  WindowZoom& operator=(const WindowZoom&) = delete;

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  // Applies `level` and keeps it; the desktop's own level is kept as no
  // saved level, so a later change of the desktop's scaling applies again.
  void change(double level, bool to_desktop_level);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::optional<std::filesystem::path> settings_;
  double scroll_ = 0;  // smooth wheel movement not yet a whole step
};

// The desktop's text scaling factor within the zoom's bounds: GNOME's
// org.gnome.desktop.interface text-scaling-factor where that schema is
// installed, else 1.
double desktop_text_scale();

}  // namespace torvane::shell
