// A kill -9 of the window with live runs leaves none of their processes
// behind. The window is a host process of its own (this executable with
// --host), started as the desktop program starts: the window, the
// dispatcher and the engine over a data folder of the test's own. Its page
// launches two runs through the page bridge; then the test kills the host
// with SIGKILL. Run under a virtual display (see CMakeLists).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data_folder.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "models/project.hpp"
#include "shell/main_window_linux.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "tests/e2e/page_script.hpp"

namespace torvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::testing::read_file;
using support::testing::write_file;

// Only catches a hang: on a loaded machine the window takes over a minute
// to show the page and launch the runs.
constexpr auto kPatience = 180s;
const std::vector<std::string> kProcesses = {"leader-0", "leader-1", "grouped-0", "grouped-1",
                                             "setsid-0", "setsid-1"};

// A project of two parallel actions; each leaves a process in its group and
// one that left it by setsid, their ids written to files in `folder`.
models::Project crash_project(const fs::path& folder) {
  models::Project project;
  project.id = "p1";
  project.name = "Crash";
  project.path = folder.string();
  for (int i = 0; i < 2; ++i) {
    const std::string at = "'" + folder.string() + "/";
    models::Preset action;
    action.id = "a" + std::to_string(i);
    action.name = "Action " + std::to_string(i);
    action.concurrent = true;
    action.command = "/bin/sleep 60 & echo $! > " + at + "grouped-" + std::to_string(i) +
                     "'; setsid /bin/sleep 60 & echo $! > " + at + "setsid-" + std::to_string(i) +
                     "'; echo $$ > " + at + "leader-" + std::to_string(i) + "'; exec /bin/sleep 60";
    project.commands.push_back(action);
  }
  return project;
}

// The host: the window over the engine, two runs launched from the page;
// then it waits to be killed.
int host(const fs::path& folder) {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  auto state = std::make_shared<app::ManagedState>();
  auto window = shell::MainWindow::open(std::make_shared<app::Dispatcher>(state), [] {});
  shell::AppHandle handle = window->handle();
  auto data = app::application_data_folder();
  if (!data) return 3;
  auto started = app::start_engine(*data, [handle](const runner::RunUpdate& update) {
    handle.emit("run-update", app::update_json(update));
  });
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 4;
  }
  state->manage(started->runner, handle.save_file_dialog());
  if (!e2e::page_until(window->view(), "document.querySelector('.statusbar')", kPatience)) return 5;
  const std::string project = crash_project(folder).serialize();
  const std::string launched = e2e::page(
      window->view(),
      "const bridge = window.__TORVANE__;"
      "await bridge.invoke('save_project', {project: " + project + "});"
      "for (const presetId of ['a0', 'a1']) {"
      "  const review = await bridge.invoke('prepare_execution', {projectId: 'p1', presetId});"
      "  const run = await bridge.invoke('run_command', {executionId: review.id, confirmation: 'run', warnings: true});"
      "  if (run.status !== 'running') return 'not running: ' + JSON.stringify(run.details.failure);"
      "}"
      "return 'launched';",
      kPatience);
  write_file(folder / "launched", launched);
  for (;;) e2e::pump_for(1s);
}

bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(WindowCrash, AKilledWindowLeavesNoProcessOfItsRunsBehind) {
  if (std::getenv("DISPLAY") == nullptr) {
    GTEST_FAIL() << "no display could be opened: this test runs under a virtual display (ctest starts "
                    "one with tests/virtual_display.sh)";
  }
  const support::testing::TemporaryDirectory scratch;
  const fs::path folder = scratch.root() / "project";
  fs::create_directories(folder);

  support::SpawnOptions options;
  options.program = "/proc/self/exe";
  options.args = {"--host", folder.string()};
  auto environment = support::current_environment();
  support::set_environment(environment, "XDG_DATA_HOME", (scratch.root() / "data").string());
  support::set_environment(environment, "XDG_CACHE_HOME", (scratch.root() / "cache").string());
  support::set_environment(environment, "XDG_CONFIG_HOME", (scratch.root() / "config").string());
  support::set_environment(environment, "SHELL", "/bin/sh");
  options.environment = std::move(environment);
  options.stderr_stream = support::Stream::kInherit;
  auto spawned = support::spawn(options);
  ASSERT_TRUE(spawned);
  support::Child window = std::move(*spawned);

std::vector<pid_t> processes;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Each record is one echo of a number and its newline: whole once it ends
  // with the newline.
  const auto whole = [](const fs::path& file) {
    if (!fs::exists(file)) return false;
    const std::string text = read_file(file);
    return !text.empty() && text.back() == '\n';
  };
  for (const std::string& name : kProcesses) {
    while (!whole(folder / name) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(whole(folder / name)) << name << " never started; the page said: "
                                      << (fs::exists(folder / "launched") ? read_file(folder / "launched") : "");
    processes.push_back(std::stoi(read_file(folder / name)));
  }
  for (pid_t pid : processes) ASSERT_FALSE(ended(pid));

  window.signal(SIGKILL);
  ASSERT_TRUE(window.wait());
  const auto killed = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < processes.size(); ++i) {
    while (!ended(processes[i]) && std::chrono::steady_clock::now() - killed < 2s) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended(processes[i])) << kProcesses[i] << " outlived the window";
  }
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace torvane

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--host") return torvane::host(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
