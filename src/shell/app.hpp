// The desktop application: one window hosting the interface, the page's
// commands carried to a app::CommandHost, events carried back. This header is all
// the application needs; it names no toolkit type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_host.hpp"
#include "support/result.hpp"

namespace torvane::shell {

class AppState;

// A thread-safe handle on the running application, cheap to copy. It stays
// valid after the application closed; its services then do nothing (emit)
// or answer cancel (save_file).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppState> state);

  // See app::Emitter: any thread, never blocks on the page.
  void emit(std::string_view event, std::string json) const;
  // See app::SaveFileDialog: a non-main thread, waits for the user.
  Result<std::optional<std::string>> save_file(const app::SaveDialogOptions& options) const;

  app::SaveFileDialog save_file_dialog() const;

 private:
  std::shared_ptr<AppState> state_;
};

struct Hooks {
  // Runs once on the main thread after the window was created and began
  // loading the interface, before any command is answered. An error ends the
  // application.
  std::function<Result<void>(const AppHandle& app)> setup;
  // Runs once on the main thread when the event loop has ended (window
  // closed, or SIGTERM, SIGINT or SIGHUP), after a successful setup.
  std::function<void()> on_exit;
};

// Opens the window and runs the event loop until the application ends.
// When an earlier start of this session holds the application's name on the
// session bus, it asks that one to present its window instead and succeeds
// at once, without opening anything (see session_instance_linux.hpp).
// Commands still under way on pool threads at the end are not waited for.
// The error is the complete message for standard error: "Could not start
// Torvane: …" when the window cannot be opened (no display, for one), or
// "Failed to setup app: error encountered during setup hook: …".
Result<void> run(std::shared_ptr<app::CommandHost> host, Hooks hooks);

// Shows an error of `run` in a message dialog, for a person who started the
// program from a menu and sees no standard error, and waits until it is
// closed (or SIGTERM, SIGINT or SIGHUP arrives). A failed setup shows only
// its own text. Does nothing without a display. Main thread, after `run`.
void show_start_failure(std::string_view message);

}  // namespace torvane::shell
