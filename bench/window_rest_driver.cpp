// The real window at rest: 50 registered git repositories (small ones,
// every third with a change), the same with one repository of 50,000 files
// among them, and 25 plain folders (outside any repository) beside 25
// repositories each with an ignored node_modules of 1,000 folders, each set
// in a data folder of its own. Each set is measured
// twice in one run, in fresh windows hosting the same window, dispatcher and
// engine as the desktop program, with the automatic refresh on:
//  - "watched": as the program runs, the automatic refresh probing only the
//    projects whose folders changed since their last full probe;
//  - "every project": each automatic refresh turned into an explicit one,
//    which probes every project (every refresh before the change watch).
// Once the first automatic refresh (30 s after start, which reads every
// project) has answered, the window is left alone for SECONDS (90 by
// default); the parent reads from /proc the processor time of the app, of
// its web processes and of the git processes the app ran (children it
// waited for), and counts those git processes through a counting stand-in
// for git first on the app's PATH, and the kernel watches the app holds (the
// entries of its inotify descriptors in /proc/PID/fdinfo).
//
//   window_rest_driver --scratch DIR [--seconds S] [--sets small,large,mixed] [--watched-only]
//   (child) window_rest_driver --child MODE
// Run under xvfb-run (bench/window_rest.sh does).
#include <fmt/core.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data_folder.hpp"
#include "bench/window_support.hpp"
#include "execution/failure.hpp"
#include "models/project.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/page_script.hpp"

namespace torvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kLargeFiles = 50000;

constexpr char kCardShown[] =
    "document.querySelector('.project-card') !== null && !document.querySelector('.loading-state')";
constexpr char kRefreshOn[] = "try { localStorage.setItem('torvane-refresh', 'on'); } catch (e) {}";

// --- the child: one window ---

// Turns the page's automatic refresh into an explicit one.
class EveryProjectHost final : public app::CommandHost {
 public:
  explicit EveryProjectHost(std::shared_ptr<app::CommandHost> inner) : inner_(std::move(inner)) {}
  app::Route route(std::string_view command) const override { return inner_->route(command); }
  Result<std::string> invoke(std::string_view command, std::string_view args) override {
    return inner_->invoke(command, command == "refresh_projects" ? "{}" : args);
  }

 private:
  std::shared_ptr<app::CommandHost> inner_;
};

// Prints "refreshed" when the page's first refresh is answered: the one
// that reads every project after start.
class FirstRefreshHost final : public app::CommandHost {
 public:
  explicit FirstRefreshHost(std::shared_ptr<app::CommandHost> inner) : inner_(std::move(inner)) {}
  app::Route route(std::string_view command) const override { return inner_->route(command); }
  Result<std::string> invoke(std::string_view command, std::string_view args) override {
    Result<std::string> reply = inner_->invoke(command, args);
    if (command == "refresh_projects" && !told_.exchange(true)) {
      fmt::print("refreshed\n");
      std::fflush(stdout);
    }
    return reply;
  }

 private:
  std::shared_ptr<app::CommandHost> inner_;
  std::atomic<bool> told_{false};
};

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(0, buffer, sizeof buffer) > 0) return TRUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return FALSE;
}

// Prints "painted" once the card is drawn, runs until its standard input
// closes, then prints "command NAME START_MS TOOK_MS" per command and "end".
int child(std::string_view mode) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  static AppWindow app;  // kept until the process ends, without teardown
  const bool every = mode == "every";
  HostWrap wrap = [every](std::shared_ptr<app::CommandHost> inner) -> std::shared_ptr<app::CommandHost> {
    if (every) inner = std::make_shared<EveryProjectHost>(std::move(inner));
    return std::make_shared<FirstRefreshHost>(std::move(inner));
  };
  if (auto opened = open_app_window(app, {kRefreshOn, paint_probe(kCardShown)}, wrap); !opened) {
    fmt::print(stderr, "window_rest: {}\n", opened.error());
    return 1;
  }
  e2e::pump_until([&] {
    const bool done = number(e2e::page(app.view(), "return String(window.benchPainted);", 120s)) > 0;
    if (!done) e2e::pump_for(10ms);
    return done;
  }, 300s);
  fmt::print("painted\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
  g_main_loop_run(loop);
  for (const TimedCommand& c : app.host->answered()) {
    fmt::print("command {} {:.1f} {:.1f}\n", c.command, c.start_ms, c.took_ms);
  }
  fmt::print("end\n");
  std::fflush(stdout);
  app.engine->runner->shutdown();
  std::_Exit(0);
}

// --- the parent ---

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::app);
  out << text;
}

bool commit_all(const fs::path& folder) {
  return run(fmt::format("cd '{}' && git init -q -b main && git add . && git -c user.name=Bench "
                         "-c user.email=bench@example.invalid -c commit.gpgsign=false commit -q -m start",
                         folder.string()));
}

enum class Set { kSmall, kLarge, kMixed };

struct Home {
  std::string label;
  fs::path root;  // data/, cache/, config/, code/, bin/ and the git count inside
  Set set = Set::kSmall;
};

bool prepare(const Home& home) {
  const bool large = home.set == Set::kLarge;
  const bool mixed = home.set == Set::kMixed;
  const fs::path folder = home.root / "data" / std::string(app::kIdentifier);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  auto storage = storage::Storage::open(folder / app::kDatabaseFile, execution::failure);
  if (!storage) return false;
  const fs::path code = home.root / "code";
  const fs::path model = code / "model";
  fs::create_directories(model / "src");
  for (int i = 0; i < 8; ++i) write(model / "src" / fmt::format("file{}.txt", i), fmt::format("line {}\n", i));
  write(model / "package.json", R"({"scripts":{"dev":"vite"}})");
  if (!commit_all(model)) return false;
  std::vector<fs::path> folders;
  for (int p = 0; p < (large ? 49 : mixed ? 25 : 50); ++p) {
    const fs::path copy = code / fmt::format("demo-{}", p + 1);
    fs::copy(model, copy, fs::copy_options::recursive);
    if (p % 3 == 0) write(copy / "notes.txt", "n\n");
    if (mixed) {
      write(copy / ".gitignore", "node_modules/\n");
      for (int d = 0; d < 1000; ++d) fs::create_directories(copy / "node_modules" / fmt::format("pkg-{}", d / 10) / fmt::format("d{}", d % 10));
    }
    folders.push_back(copy);
  }
  for (int p = 0; mixed && p < 25; ++p) {
    const fs::path plain = code / fmt::format("plain-{}", p + 1);
    fs::create_directories(plain / "src");
    write(plain / "package.json", R"({"scripts":{"dev":"vite"}})");
    write(plain / "src" / "index.js", "export {};\n");
    folders.push_back(plain);
  }
  if (large) {
    const fs::path big = code / "large";
    for (std::size_t d = 0; d < kLargeFiles / 100; ++d) {
      const fs::path sub = big / fmt::format("dir{:03}", d);
      fs::create_directories(sub);
      for (int f = 0; f < 100; ++f) write(sub / fmt::format("f{}.txt", f), fmt::format("{} {}\n", d, f));
    }
    if (!commit_all(big)) return false;
    folders.push_back(big);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    models::Project project;
    project.id = fmt::format("project-{}", i + 1);
    project.name = folders[i].filename().string();
    project.path = folders[i].string();
    project.color = "lime";
    if (!(*storage)->save_project(project)) return false;
  }
  fs::create_directories(home.root / "bin");
  write(home.root / "bin" / "git",
        "#!/bin/sh\necho started >> '" + (home.root / "gits").string() + "'\nexec /usr/bin/git \"$@\"\n");
  fs::permissions(home.root / "bin" / "git", fs::perms::owner_all);
  return true;
}

std::size_t lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The processor time of the tree's processes and of their children that
// have ended and been waited for (the app's gits), in milliseconds.
double tree_cpu_ms(int root) {
  double total = 0;
  for (const Process& p : process_tree(root)) {
    const std::vector<std::string> values = stat_fields(fmt::format("/proc/{}/stat", p.pid));
    if (values.size() < 15) continue;
    total += (number(values[11]) + number(values[12]) + number(values[13]) + number(values[14])) * 1000.0 /
             static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

double app_cpu_ms(int pid) {
  const std::vector<std::string> values = stat_fields(fmt::format("/proc/{}/stat", pid));
  if (values.size() < 15) return 0;
  return (number(values[11]) + number(values[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The kernel watches the process holds, over all its inotify descriptors.
std::size_t kernel_watches(int pid) {
  std::size_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fdinfo", pid), error)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) total += line.starts_with("inotify wd:");
  }
  return total;
}

double git_cpu_ms(int pid) {
  const std::vector<std::string> values = stat_fields(fmt::format("/proc/{}/stat", pid));
  if (values.size() < 15) return 0;
  return (number(values[13]) + number(values[14])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Measure {
  double total_s = 0, app_s = 0, git_s = 0;
  std::size_t gits = 0;
  std::size_t watches = 0;
  int refreshes = 0;
  std::string took;
};

std::optional<Measure> measure(const std::string& program, const Home& home, std::string_view mode,
                               double seconds) {
  std::vector<std::string> argv = {program, "--child", std::string(mode)};
  std::vector<gchar*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home.root / "data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home.root / "cache").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home.root / "config").c_str(), TRUE);
  const std::string path = (home.root / "bin").string() + ":" + (g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin");
  env = g_environ_setenv(env, "PATH", path.c_str(), TRUE);
  GPid pid = 0;
  int in = -1, out = -1;
  const bool spawned = g_spawn_async_with_pipes(
      nullptr, raw.data(), env, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &pid, &in, &out, nullptr, nullptr);
  g_strfreev(env);
  if (!spawned) return std::nullopt;
  std::FILE* output = fdopen(out, "r");
  auto line = [&]() -> std::optional<std::string> {
    std::string text;
    for (int c; (c = std::fgetc(output)) != EOF;) {
      if (c == '\n') return text;
      text.push_back(static_cast<char>(c));
    }
    return text.empty() ? std::nullopt : std::optional(text);
  };
  if (line() != "painted") {
    close(in);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  // Past the first automatic refresh, which reads every project.
  if (line() != "refreshed") {
    close(in);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  const double t0 = wall_ms() + 1000;
  std::this_thread::sleep_for(1s);
  const double cpu0 = tree_cpu_ms(pid), app0 = app_cpu_ms(pid), git0 = git_cpu_ms(pid);
  const std::size_t gits0 = lines_of(home.root / "gits");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Measure m;
  m.total_s = (tree_cpu_ms(pid) - cpu0) / 1000;
  m.app_s = (app_cpu_ms(pid) - app0) / 1000;
  m.git_s = (git_cpu_ms(pid) - git0) / 1000;
  m.gits = lines_of(home.root / "gits") - gits0;
  m.watches = kernel_watches(pid);
  const double t1 = t0 + seconds * 1000;
  close(in);
  for (std::optional<std::string> l; (l = line()) && *l != "end";) {
    const std::vector<std::string> w = words(*l);
    if (w.size() != 4 || w[0] != "command" || w[1] != "refresh_projects") continue;
    const double at = number(w[2]);
    if (at < t0 || at >= t1) continue;
    ++m.refreshes;
    m.took += fmt::format("{}{}", m.took.empty() ? "" : "/", w[3]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  std::fclose(output);
  return m;
}

int parent(const std::string& self, const fs::path& scratch, double seconds, std::string_view sets,
           bool watched_only) {
  std::vector<Home> homes;
  if (sets.find("small") != std::string_view::npos) homes.push_back({"50 git", scratch / "small", Set::kSmall});
  if (sets.find("large") != std::string_view::npos) {
    homes.push_back({"50 git, one of 50,000 files", scratch / "large", Set::kLarge});
  }
  if (sets.find("mixed") != std::string_view::npos) {
    homes.push_back({"25 plain, 25 git + ignored", scratch / "mixed", Set::kMixed});
  }
  for (const Home& home : homes) {
    if (!prepare(home)) {
      fmt::print(stderr, "window_rest: could not prepare {} (is git installed?)\n", home.label);
      return 1;
    }
  }
  fmt::print("window at rest: {:.0f} s per window after the first automatic refresh; CPU-s of app, web and git "
             "processes together\n",
             seconds);
  std::fflush(stdout);
  bool met = true;
  for (const Home& home : homes) {
    std::map<std::string, Measure> by_mode;
    for (std::string_view mode : {"watched", "every"}) {
      if (watched_only && mode == "every") continue;
      auto m = measure(self, home, mode, seconds);
      if (!m) {
        fmt::print(stderr, "window_rest: the {} window did not start\n", home.label);
        return 1;
      }
      by_mode[std::string(mode)] = *m;
      fmt::print("{:<28} {:<14} {:6.2f} CPU-s in {:.0f} s = {:5.2f} CPU-s/min (app {:.2f}, web {:.2f}, git {:.2f}); "
                 "{} gits, {} refreshes ({} ms); {} kernel watches\n",
                 home.label, mode == "watched" ? "watched" : "every project", m->total_s, seconds,
                 m->total_s * 60 / seconds, m->app_s, m->total_s - m->app_s - m->git_s, m->git_s, m->gits,
                 m->refreshes, m->took.empty() ? "-" : m->took, m->watches);
      std::fflush(stdout);
    }
    const Measure& w = by_mode["watched"];
    const Measure& e = by_mode["every"];
    if (watched_only) {
      fmt::print("{:<28} {:.2f} CPU-s/min at rest, {} kernel watches\n", home.label, w.total_s * 60 / seconds, w.watches);
      continue;
    }
    const double per_minute = w.total_s * 60 / seconds;
    fmt::print("{:<28} watched / every project: CPU {:.3f}x; {:.2f} CPU-s/min at rest (goal <= 0.5, aim 0.2: {})\n",
               home.label, e.total_s > 0 ? w.total_s / e.total_s : 0.0, per_minute,
               per_minute <= 0.2 ? "aim met" : per_minute <= 0.5 ? "goal met" : "MISSED");
    met = met && per_minute <= 0.5;
    if (home.set == Set::kMixed) {
      fmt::print("{:<28} kernel watches {} (goal <= 2,000: {})\n", home.label, w.watches,
                 w.watches <= 2000 ? "met" : "MISSED");
      met = met && w.watches <= 2000;
    }
  }
  return met ? 0 : 1;
}

}  // namespace
}  // namespace torvane::bench

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--child") return torvane::bench::child(args[1]);
  std::string scratch;
  double seconds = 90;
  std::string sets = "small,large,mixed";
  bool watched_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--watched-only") {
      watched_only = true;
      continue;
    }
    if (i + 1 >= args.size()) break;
    if (args[i] == "--scratch") scratch = args[++i];
    else if (args[i] == "--seconds") seconds = std::max(1.0, torvane::bench::number(args[++i]));
    else if (args[i] == "--sets") sets = args[++i];
  }
  if (scratch.empty()) {
    fmt::print(stderr, "usage: {} --scratch DIR [--seconds S] [--sets small,large,mixed] [--watched-only]\n", argv[0]);
    return 2;
  }
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string program = self != nullptr ? self : argv[0];
  g_free(self);
  return torvane::bench::parent(program, scratch, seconds, sets, watched_only);
}
