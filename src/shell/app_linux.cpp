/*
 * Starts the GTK shell: it checks for a display, lets a later start hand over to the running
 * instance, opens the main window, runs the setup hook and then runs gtk_main until the window
 * closes or a termination signal arrives. The window's close callback and the signal sources both
 * end the loop through one Loop. After the loop, teardown keeps a fixed order: drop the
 * later-start callback, close the window, run the exit hook only if setup succeeded, destroy the
 * window, remove the signal sources. show_start_failure reports a failed start in a modal error
 * dialog.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app.hpp"
#include "shell/identity_linux.hpp"
#include "shell/invocation_linux.hpp"
#include "shell/main_window_linux.hpp"
#include "shell/session_instance_linux.hpp"

namespace torvane::shell {
namespace {

// run adds this prefix and show_start_failure strips it, so both must use this same constant.
constexpr std::string_view kSetupFailed = "Failed to setup app: error encountered during setup hook: ";

// Plain xvfb-run gives a 640x480 screen, which cuts the window.
std::string no_display_message() {
  return "Could not start Torvane: no display is available (DISPLAY or WAYLAND_DISPLAY is unset or "
         "cannot be opened). Without a desktop, run it under a virtual display large enough for its "
         "window: xvfb-run -a -s \"-screen 0 1600x1000x24\" " +
         own_invocation();
}

struct Loop {
  // Set only just before gtk_main, so a quit that comes before the loop starts does nothing, and a
  // second quit never calls gtk_main_quit again.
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
  // Stays installed so that repeated signals keep reaching quit; the sources are removed
  // explicitly once the loop is over.
  return G_SOURCE_CONTINUE;
}

gboolean close_dialog(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  // Kept installed like on_signal; show_start_failure removes the sources itself after the dialog
  // returns.
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<void> run(std::shared_ptr<app::CommandHost> host, Hooks hooks) {
  if (!open_display()) return fail(no_display_message());
  // Decided before anything of this start shows or opens the store.
  SessionInstance instance;
  // A later start only hands over and reports success, without showing a window.
  if (instance.is_later_start()) {
    instance.hand_over();
    return {};
  }

  Loop loop;
  // A termination signal ends the loop exactly as closing the window does,
  // so the exit hook runs (and live process groups are killed) either way.
  const guint sources[] = {
      g_unix_signal_add(SIGTERM, on_signal, &loop),
      g_unix_signal_add(SIGINT, on_signal, &loop),
      g_unix_signal_add(SIGHUP, on_signal, &loop),
  };
  auto window = MainWindow::open(std::move(host), [&loop] { loop.quit(); });
  // The lambda captures window by reference, so it is cleared before window.reset() below.
  instance.on_later_start([&window] { gtk_window_present(window->window()); });

  std::string setup_error;
  if (hooks.setup) {
    try {
      Result<void> ready = hooks.setup(window->handle());
      if (!ready) setup_error = ready.error();
    } catch (const std::exception& error) {
      setup_error = error.what();
    }
  }
  // A failed setup hook skips the loop entirely and goes straight to teardown.
  if (setup_error.empty()) {
    loop.running = true;
    gtk_main();
  }

  instance.on_later_start({});
  window->close();
  // The exit hook runs only after a successful setup, whether the loop ended by the window or by a
  // signal.
  if (setup_error.empty() && hooks.on_exit) hooks.on_exit();
  window.reset();
  // The sources point at the stack-local loop, so they must be gone before run returns.
  for (guint source : sources) g_source_remove(source);
  if (!setup_error.empty()) {
    return fail(std::string(kSetupFailed) + setup_error);
  }
  return {};
}

void show_start_failure(std::string_view message) {
  // Without a display no dialog can be shown, and the message is dropped.
  if (gdk_display_get_default() == nullptr) return;
  // Example: kSetupFailed followed by "bad config" is shown as just "bad config".
  if (message.starts_with(kSetupFailed)) message.remove_prefix(kSetupFailed.size());
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", "Torvane could not start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           std::string(message).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Torvane");
  // A termination signal closes it, as it would have closed the window.
  const guint sources[] = {
      g_unix_signal_add(SIGTERM, close_dialog, dialog),
      g_unix_signal_add(SIGINT, close_dialog, dialog),
      g_unix_signal_add(SIGHUP, close_dialog, dialog),
  };
  // Blocks in a nested loop until Close is pressed or a signal answers the dialog with
  // GTK_RESPONSE_CLOSE.
  gtk_dialog_run(GTK_DIALOG(dialog));
  for (guint source : sources) g_source_remove(source);
  gtk_widget_destroy(dialog);
}

}  // namespace torvane::shell
