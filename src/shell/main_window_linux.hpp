// The window "main": a GtkWindow hosting the web view that shows the
// embedded interface, with the asset scheme, the page bridge and the
// navigation rules (the view never leaves our origin, never opens windows)
// and the page's zoom.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "shell/app_state_linux.hpp"
#include "app/command_host.hpp"
#include "shell/page_bridge_linux.hpp"
#include "shell/window_zoom_linux.hpp"

namespace torvane::shell {

class MainWindow {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Main thread, GTK initialised. Shows the window and starts loading the
  // interface. `on_close` runs when the user asks to close the window; the
  // window itself stays until this object goes.
  static std::unique_ptr<MainWindow> open(std::shared_ptr<app::CommandHost> host,
                                          std::function<void()> on_close);
  MainWindow(Key, std::shared_ptr<app::CommandHost> host, std::function<void()> on_close);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  AppHandle handle() const { return AppHandle(state_); }

  // Stops event delivery and ends pending save waits with cancel. Idempotent;
  // also done on destruction.
  void close();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  std::shared_ptr<AppState> state_;
  std::function<void()> on_close_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed here
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<PageBridge> bridge_;
  std::unique_ptr<WindowZoom> zoom_;
};

}  // namespace torvane::shell
