// Start of the interface in the real window: from exec to the first frame
// drawn with the home view showing its data, against the same measure for a
// bare web view showing an empty page and, when built, for the placeholder
// page the interface replaced. Each start is a fresh process over the same
// data folder (20 projects, 200 stored runs); the rounds alternate the
// variants so a busy machine weighs on each alike.
//
// The parent takes the wall clock just before it spawns a child; the child
// notes in the page, from a user script that runs at the start of the
// document, the time at which the awaited content was in the document and
// one frame had been drawn with it (a message posted from the next
// animation frame runs after that frame's rendering). The app's child also
// times the snapshot command itself, which the page waits for.
//
//   window_start_driver [--rounds N] [--placeholder PATH]
//   (child) window_start_driver --child app|bare|placeholder EXEC_MS
// Run under xvfb-run with XDG_DATA_HOME and XDG_CACHE_HOME pointing at a
// scratch folder (bench/window_start.sh does).
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_folder.hpp"
#include "app/startup.hpp"
#include "bench/window_support.hpp"
#include "execution/failure.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "models/run_state.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/page_script.hpp"

namespace torvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One start; prints "PAINT_MS SNAPSHOT_MS" (from exec) or fails.
int child(std::string_view variant, double exec_ms) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  // Kept alive until the process ends, without teardown.
  static AppWindow app;
  WebKitWebView* view = nullptr;
  if (variant == "bare") {
    GtkWidget* bare = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(bare), 1440, 940);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(bare), GTK_WIDGET(view));
    add_script(view, paint_probe("document.body !== null"));
    webkit_web_view_load_html(view, "<!doctype html><html><head><title>bare</title></head><body></body></html>",
                              "about:blank");
    gtk_widget_show_all(bare);
  } else {
    const std::string ready = variant == "app"
                                  ? "document.querySelector('.project-card') !== null && "
                                    "!document.querySelector('.loading-state')"
                                  : "/\\d+ projects?/.test(document.querySelector('[data-testid=status]')"
                                    "?.textContent ?? '')";
    if (auto opened = open_app_window(app, {paint_probe(ready)}); !opened) {
      fmt::print(stderr, "window_start: {}\n", opened.error());
      return 1;
    }
    view = app.view();
  }
  std::string painted;
  e2e::pump_until([&] {
    // Before the document exists the answer is "undefined", until the frame "null".
    painted = e2e::page(view, "return String(window.benchPainted);", 60s);
    const bool done = number(painted) > 0;
    if (!done) e2e::pump_for(10ms);
    return done;
  }, 120s);
  const double painted_ms = number(painted);
  if (painted_ms <= 0) {
    fmt::print(stderr, "window_start: {} never showed its content ({})\n", variant, painted);
    return 1;
  }
  const std::vector<TimedCommand> snapshots = app.host ? app.host->answered("snapshot") : std::vector<TimedCommand>{};
  fmt::print("{:.1f} {:.1f}\n", painted_ms - exec_ms, snapshots.empty() ? 0.0 : snapshots.front().took_ms);
  std::fflush(stdout);
  if (app.engine) app.engine->runner->shutdown();
  std::_Exit(0);
}

// --- the parent ---

// 20 projects of three actions each and 200 finished runs among them.
bool prepare_data(const fs::path& scratch) {
  auto folder = app::application_data_folder();
  if (!folder) return false;
  fs::create_directories(*folder);
  fs::permissions(*folder, fs::perms::owner_all);
  auto storage = storage::Storage::open(*folder / app::kDatabaseFile, execution::failure);
  if (!storage) {
    fmt::print(stderr, "window_start: {}\n", storage.error());
    return false;
  }
  std::vector<models::Project> projects;
  for (int p = 0; p < 20; ++p) {
    models::Project project;
    project.id = models::id();
    project.name = fmt::format("project-{:02}", p);
    project.path = (scratch / "code" / project.name).string();
    fs::create_directories(project.path);
    project.technologies = {"Node.js"};
    project.package_manager = "npm";
    project.group = "My projects";
    project.color = "lime";
    for (const char* script : {"dev", "build", "test"}) {
      models::Preset action;
      action.id = models::id();
      action.name = script;
      action.command = std::string("npm run ") + script;
      action.category = "Custom";
      action.icon = "Terminal";
      action.environment = "Local";
      project.commands.push_back(action);
    }
    if (!(*storage)->save_project(project)) return false;
    projects.push_back(std::move(project));
  }
  const std::uint64_t now = models::now();
  for (int r = 0; r < 200; ++r) {
    const models::Project& project = projects[static_cast<std::size_t>(r) % projects.size()];
    const models::Preset& action = project.commands[static_cast<std::size_t>(r) % 3];
    models::Run run;
    run.id = models::id();
    run.project_id = project.id;
    run.project_name = project.name;
    run.preset_id = action.id;
    run.name = action.name;
    run.command = action.command;
    run.cwd = project.path;
    run.category = action.category;
    run.environment = "local";
    run.started_at = now - static_cast<std::uint64_t>(r + 1) * 60'000;
    run.ended_at = run.started_at + 20'000;
    run.exit_code = 0;
    run.status = models::RunStatus::kSuccess;
    run.output = fmt::format("> {}\ncompiled {} modules\ndone\n", action.command, r);
    run.details.risk = "low";
    run.details.trigger_source = "user";
    if (!(*storage)->save_run(run)) return false;
  }
  return true;
}

std::optional<std::pair<double, double>> start_once(const std::string& program, const std::string& variant) {
  const std::string exec_ms = fmt::format("{:.3f}", wall_ms());
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>("--child"),
                   const_cast<gchar*>(variant.c_str()), const_cast<gchar*>(exec_ms.c_str()), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr, &status,
                    nullptr)) {
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  const std::vector<std::string> figures = words(text);
  if (!g_spawn_check_wait_status(status, nullptr) || figures.size() != 2) return std::nullopt;
  return std::pair{number(figures[0]), number(figures[1])};
}

int parent(int rounds, const std::string& self, const std::string& placeholder) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home == nullptr || !prepare_data(fs::path(data_home).parent_path())) {
    fmt::print(stderr, "window_start: could not prepare the data folder (is XDG_DATA_HOME set?)\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> variants = {{"bare", self}, {"app", self}};
  if (!placeholder.empty()) variants.insert(variants.begin() + 1, {"placeholder", placeholder});
  std::map<std::string, std::vector<double>> paint;
  std::vector<double> snapshot;
  fmt::print("window start: exec to first frame with content, {} rounds (ms)\n", rounds);
  for (int round = 0; round < rounds; ++round) {
    std::string line = fmt::format("round {:>2}", round + 1);
    for (const auto& [variant, program] : variants) {
      auto measured = start_once(program, variant);
      if (!measured) {
        fmt::print(stderr, "window_start: the {} start failed\n", variant);
        return 1;
      }
      paint[variant].push_back(measured->first);
      if (variant == "app") snapshot.push_back(measured->second);
      line += fmt::format("  {} {:.0f}", variant, measured->first);
      if (variant == "app") line += fmt::format(" (snapshot {:.1f})", measured->second);
    }
    fmt::print("{}\n", line);
    std::fflush(stdout);
  }
  const double bare = median(paint["bare"]);
  const double app = median(paint["app"]);
  const double snap = median(snapshot);
  fmt::print("median: bare web view {:.0f}, app {:.0f} (snapshot {:.1f})", bare, app, snap);
  if (!placeholder.empty()) fmt::print(", placeholder page {:.0f}", median(paint["placeholder"]));
  fmt::print("\nratios: app / bare {:.2f}x, app / (bare + snapshot) {:.2f}x (goal <= 1.2x)", app / bare,
             app / (bare + snap));
  if (!placeholder.empty()) {
    fmt::print(", placeholder / bare {:.2f}x, app / placeholder {:.2f}x", median(paint["placeholder"]) / bare,
               app / median(paint["placeholder"]));
  }
  fmt::print("\n");
  return 0;
}

}  // namespace
}  // namespace torvane::bench

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--child") {
    return torvane::bench::child(args[1], torvane::bench::number(args[2]));
  }
  int rounds = 5;
  std::string placeholder;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const bool valued = i + 1 < args.size();
    if (valued && args[i] == "--rounds") {
      rounds = std::max(1, static_cast<int>(torvane::bench::number(std::string(args[i + 1]))));
    } else if (valued && args[i] == "--placeholder") {
      placeholder = args[i + 1];
    } else {
      fmt::print(stderr, "usage: {} [--rounds N] [--placeholder PATH]\n", argv[0]);
      return 2;
    }
  }
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string program = self != nullptr ? self : argv[0];
  g_free(self);
  return torvane::bench::parent(rounds, program, placeholder);
}
