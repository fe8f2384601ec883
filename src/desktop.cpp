#include "desktop.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/data_folder.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "shell/app.hpp"

namespace torvane::desktop {

void run() {
  // A child's closed pipe must not end the application; children get the
  // default disposition back when they are spawned.
  std::signal(SIGPIPE, SIG_IGN);

  auto state = std::make_shared<app::ManagedState>();
  auto dispatcher = std::make_shared<app::Dispatcher>(state);
  // Lives until the process ends: it owns the instance lock.
  auto engine = std::make_shared<std::optional<app::Engine>>();

  shell::Hooks hooks;
  hooks.setup = [state, engine](const shell::AppHandle& app) -> Result<void> {
    auto folder = app::application_data_folder();
    if (!folder) return pass_on(folder);
    auto started = app::start_engine(*folder, [app](const runner::RunUpdate& update) {
      app.emit("run-update", app::update_json(update));
    });
    if (!started) return pass_on(started);
    state->manage(started->runner, app.save_file_dialog(), [app](const app::ProjectGit& changed) {
      app.emit(app::kProjectGitEvent, app::project_git_json(changed));
    });
    engine->emplace(std::move(*started));
    return {};
  };
  hooks.on_exit = [state, engine] {
    state->stop_following();
    if (auto runner = state->runner()) runner->shutdown();
    // Checkpoints the store, so the database file alone holds everything.
    if (*engine) (*engine)->storage->close();
  };

  Result<void> ran = shell::run(dispatcher, std::move(hooks));
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    std::fflush(nullptr);
    // Started from a menu, nobody reads standard error (a second start on
    // a data folder in use where no session bus could hand it over, a store
    // that cannot be opened).
    shell::show_start_failure(ran.error());
  }
  std::fflush(nullptr);
  // Supervisor and pool threads may still run: leave without static
  // destructors tearing state down under them.
  std::_Exit(ran ? 0 : 1);
}

}  // namespace torvane::desktop
