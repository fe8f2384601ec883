#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <exception>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/identity_linux.hpp"
#include "shell/main_window_linux.hpp"

namespace torvane::shell {
namespace {

constexpr char kNoDisplay[] =
    "Could not start Torvane: no display is available (DISPLAY or WAYLAND_DISPLAY is unset or "
    "cannot be opened). Without a desktop, run it under a virtual display: xvfb-run ./dev run";

struct Loop {
  bool running = false;
  void quit() {
    if (running) {
      running = false;
      gtk_main_quit();
    }
  }
};

gboolean on_signal(gpointer data) {
  static_cast<Loop*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<void> run(std::shared_ptr<app::CommandHost> host, Hooks hooks) {
  if (!open_display()) return fail(kNoDisplay);

  Loop loop;
  // A termination signal ends the loop exactly as closing the window does,
  // so the exit hook runs (and live process groups are killed) either way.
  const guint sources[] = {
      g_unix_signal_add(SIGTERM, on_signal, &loop),
      g_unix_signal_add(SIGINT, on_signal, &loop),
      g_unix_signal_add(SIGHUP, on_signal, &loop),
  };
  auto window = MainWindow::open(std::move(host), [&loop] { loop.quit(); });

  std::string setup_error;
  if (hooks.setup) {
    try {
      Result<void> ready = hooks.setup(window->handle());
      if (!ready) setup_error = ready.error();
    } catch (const std::exception& error) {
      setup_error = error.what();
    }
  }
  if (setup_error.empty()) {
    loop.running = true;
    gtk_main();
  }

  window->close();
  if (setup_error.empty() && hooks.on_exit) hooks.on_exit();
  window.reset();
  for (guint source : sources) g_source_remove(source);
  if (!setup_error.empty()) {
    return fail("Failed to setup app: error encountered during setup hook: " + setup_error);
  }
  return {};
}

}  // namespace torvane::shell
