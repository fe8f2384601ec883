// The real window over the real native side for the window tests that drive
// the whole system, set up exactly as the application's setup step does:
// the window first, then the store of the data folder (seeded by the test),
// then the engine, whose updates the window emits. Everything lives in a
// scratch folder the test names (XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_CONFIG_HOME); the login shell is /bin/sh, so its one-time PATH probe
// stays quick.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/data_folder.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "shell/main_window_linux.hpp"

namespace torvane::e2e {

class WindowEngine {
 public:
  using ManagedState = app::ManagedState;
  using Engine = app::Engine;

  // Fills the data folder before the engine opens it: "" or what failed.
  using Seed = std::function<std::string(const std::filesystem::path& data_folder)>;

  // Points the XDG folders at `root`. False when no display can be opened;
  // otherwise `failure()` says what of the set-up failed, if anything.
  bool open(const std::filesystem::path& root, const Seed& seed) {
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
    if (!gtk_init_check(nullptr, nullptr)) return false;

    state_ = std::make_shared<ManagedState>();
    window_ = shell::MainWindow::open(std::make_shared<app::Dispatcher>(state_), [] {});
    shell::AppHandle app = window_->handle();
    auto folder = app::application_data_folder();
    if (!folder) {
      failure_ = folder.error();
      return true;
    }
    if (auto seeded = seed(*folder); !seeded.empty()) {
      failure_ = seeded;
      return true;
    }
    auto started = app::start_engine(*folder, [app](const runner::RunUpdate& update) {
      app.emit("run-update", app::update_json(update));
    });
    if (!started) {
      failure_ = started.error();
      return true;
    }
    state_->manage(started->runner, app.save_file_dialog());
    engine_.emplace(std::move(*started));
    return true;
  }

  // Ends the runs, then drops the window before the engine it talks to.
  void close() {
    if (engine_) engine_->runner->shutdown();
    window_.reset();
    engine_.reset();
    state_.reset();
  }

  const std::shared_ptr<ManagedState>& state() const { return state_; }
  shell::MainWindow* window() const { return window_.get(); }
  Engine* engine() { return engine_ ? &*engine_ : nullptr; }
  const std::string& failure() const { return failure_; }
  void fail(std::string why) { failure_ = std::move(why); }

 private:
  std::shared_ptr<ManagedState> state_;
  std::unique_ptr<shell::MainWindow> window_;
  std::optional<Engine> engine_;
  std::string failure_;
};

}  // namespace torvane::e2e
