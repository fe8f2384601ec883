// The cost of a full history in the real window: one project with 500
// stored finished runs, once with 2 KB of output per run and once with
// 1 MiB (the output tail's bound, with the output events a run keeps), and
// the small history beside 49 more registered repositories, each in its own
// data folder, measured side by side in one run:
//  - start: from exec to the first frame drawn with the project card (and,
//    beside it, to the first frame of the window's own frame, the status bar);
//  - idle: the processor time of the app, its web processes and the git
//    processes the app ran (as children waited for) over 45 s
//    and over 60 s once the window has settled, with the automatic refresh on
//    (every 30 s, as the page has it), and the refreshes answered in it;
//  - memory: the peak resident memory of those processes (the sum of each
//    one's VmHWM, and the highest sampled sum of their VmRSS).
// Each measured window is a fresh process hosting the same window, dispatcher
// and engine as the desktop program; the sizes alternate within each round
// so a busy machine weighs on both alike. The parent reads the figures from
// /proc, so its own sampling is not counted.
//
//   window_history_driver --scratch DIR [--rounds N] [--start-rounds M] [--settle S]
//   (child) window_history_driver --child start|idle EXEC_MS
// Run under xvfb-run (bench/window_history.sh does).
#include <fmt/core.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data_folder.hpp"
#include "app/startup.hpp"
#include "bench/history_run.hpp"
#include "bench/window_support.hpp"
#include "execution/failure.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/output_log.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/page_script.hpp"

namespace torvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRuns = 500;
constexpr double kIdleMark = 45;    // seconds: the CPU figure compared between sizes
constexpr double kIdleWindow = 60;  // seconds: the idle cost per minute (two refreshes)

struct Size {
  std::string label;
  std::size_t output_bytes;
  int projects = 1;  // each a small repository; the runs belong to the first
  std::string folder;
};

const std::vector<Size>& sizes() {
  static const std::vector<Size> all = {{"2 KB", 2000, 1, "small"},
                                        {"1 MiB", runner::kOutputLimit, 1, "full"},
                                        {"50 git", 2000, 50, "projects"}};
  return all;
}

// --- the child: one window ---

constexpr char kCardShown[] =
    "document.querySelector('.project-card') !== null && !document.querySelector('.loading-state')";
constexpr char kFrameShown[] = "document.querySelector('.statusbar') !== null";
// The automatic refresh, on as a user leaves it, before the page reads it.
constexpr char kRefreshOn[] = "try { localStorage.setItem('torvane-refresh', 'on'); } catch (e) {}";

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(0, buffer, sizeof buffer) > 0) return TRUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return FALSE;
}

// Prints "painted CARD_MS FRAME_MS SNAPSHOT_MS REFRESH" (the times from exec,
// the snapshot command's own time, the page's automatic refresh setting); in
// "idle" mode
// it then runs the window until its standard input closes and prints each
// command the page sent as "command NAME START_MS TOOK_MS" (wall clock),
// then "end".
int child(std::string_view mode, double exec_ms) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  static AppWindow app;  // kept until the process ends, without teardown
  if (auto opened = open_app_window(app, {kRefreshOn, paint_probe(kCardShown), paint_probe(kFrameShown, "benchFrame")});
      !opened) {
    fmt::print(stderr, "window_history: {}\n", opened.error());
    return 1;
  }
  std::string painted;
  e2e::pump_until([&] {
    // Before the document exists the answer is "undefined", until the frame "null".
    painted = e2e::page(app.view(), "return String(window.benchPainted);", 120s);
    const bool done = number(painted) > 0;
    if (!done) e2e::pump_for(10ms);
    return done;
  }, 300s);
  const double card_ms = number(painted);
  if (card_ms <= 0) {
    fmt::print(stderr, "window_history: the project card never showed ({})\n", painted);
    return 1;
  }
  const double frame_ms = number(e2e::page(app.view(), "return String(window.benchFrame);"));
  const std::string refresh = e2e::page(app.view(), "return String(localStorage.getItem('torvane-refresh'));");
  const std::vector<TimedCommand> snapshots = app.host->answered("snapshot");
  fmt::print("painted {:.1f} {:.1f} {:.1f} {}\n", card_ms - exec_ms, frame_ms > 0 ? frame_ms - exec_ms : -1.0,
             snapshots.empty() ? 0.0 : snapshots.front().took_ms, refresh);
  std::fflush(stdout);
  if (mode == "idle") {
    // A blocking main loop, as the app's own: nothing here polls.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, loop);
    g_main_loop_run(loop);
    g_io_channel_unref(input);
    g_main_loop_unref(loop);
    for (const TimedCommand& c : app.host->answered()) {
      fmt::print("command {} {:.1f} {:.1f}\n", c.command, c.start_ms, c.took_ms);
    }
    fmt::print("end\n");
    std::fflush(stdout);
  }
  app.engine->runner->shutdown();
  std::_Exit(0);
}

// --- the parent: the stored history ---

bool run_git(const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", folder.string(), "-c", "user.name=Bench", "-c",
                                   "user.email=bench@example.invalid", "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<gchar*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  gint status = 0;
  return g_spawn_sync(nullptr, raw.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

struct Home {
  Size size;
  fs::path root;  // data/, cache/, config/ and code/ inside
};

bool prepare(const Home& home) {
  const fs::path folder = home.root / "data" / std::string(app::kIdentifier);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  auto storage = storage::Storage::open(folder / app::kDatabaseFile, execution::failure);
  if (!storage) {
    fmt::print(stderr, "window_history: {}\n", storage.error());
    return false;
  }
  models::Project project;
  project.id = "project-1";
  project.name = "Demo";
  project.path = (home.root / "code" / "demo").string();
  fs::create_directories(project.path);
  std::FILE* readme = std::fopen((fs::path(project.path) / "README.md").c_str(), "w");
  if (readme != nullptr) {
    std::fputs("demo\n", readme);
    std::fclose(readme);
  }
  // A repository, as a project mostly is: the refresh reads its state.
  if (!run_git(project.path, {"init", "-q", "-b", "main"}) || !run_git(project.path, {"add", "."}) ||
      !run_git(project.path, {"commit", "-q", "-m", "start"})) {
    fmt::print(stderr, "window_history: could not make the project's repository (is git installed?)\n");
    return false;
  }
  project.technologies = {"Node.js"};
  project.package_manager = "npm";
  project.group = "My projects";
  project.color = "lime";
  models::Preset action;
  action.id = "preset-1";
  action.name = "Build";
  action.command = "make";
  action.category = "Build";
  action.icon = "Terminal";
  action.environment = "Local";
  project.commands.push_back(action);
  if (auto saved = (*storage)->save_project(project); !saved) {
    fmt::print(stderr, "window_history: {}\n", saved.error());
    return false;
  }
  // More registered projects, each a repository of its own (a copy of the
  // first), every third with a change in its work tree.
  for (int p = 1; p < home.size.projects; ++p) {
    models::Project more = project;
    more.id = fmt::format("project-{}", p + 1);
    more.name = fmt::format("Demo {}", p + 1);
    more.path = (home.root / "code" / fmt::format("demo-{}", p + 1)).string();
    std::error_code error;
    fs::copy(project.path, more.path, fs::copy_options::recursive, error);
    if (error) {
      fmt::print(stderr, "window_history: {}\n", error.message());
      return false;
    }
    if (p % 3 == 0) {
      if (std::FILE* file = std::fopen((fs::path(more.path) / "notes.txt").c_str(), "w")) std::fclose(file);
    }
    if (auto saved = (*storage)->save_project(more); !saved) {
      fmt::print(stderr, "window_history: {}\n", saved.error());
      return false;
    }
  }
  const std::uint64_t now = models::now();
  for (int r = 0; r < kRuns; ++r) {
    if (auto saved = (*storage)->save_run(history_run(r, home.size.output_bytes, project, now)); !saved) {
      fmt::print(stderr, "window_history: {}\n", saved.error());
      return false;
    }
  }
  return true;
}

// --- the parent: one measured window ---

struct Measure {
  double card_ms = 0;
  double frame_ms = 0;
  double snapshot_ms = 0;
  // Idle figures (idle mode only).
  double cpu_mark_s = 0;  // app and web processes over kIdleMark
  double cpu_app_mark_s = 0;
  double cpu_window_s = 0;  // over kIdleWindow
  int refreshes_mark = 0;
  int refreshes_window = 0;
  std::vector<double> refresh_took_ms;
  std::map<std::string, int> commands;  // sent by the page in the idle window
  std::vector<double> per_5s;           // CPU-s of each 5 s of the window
  std::string threads;                  // the busiest threads over the window
  std::uint64_t hwm_kib = 0;      // sum of each process's VmHWM
  std::uint64_t sampled_kib = 0;  // highest sampled sum of VmRSS
  std::string processes;
};

struct Child {
  GPid pid = 0;
  int input = -1;
  std::FILE* output = nullptr;
};

std::optional<Child> spawn(const std::string& program, const Home& home, std::string_view mode) {
  const std::string exec_ms = fmt::format("{:.3f}", wall_ms());
  std::vector<std::string> argv = {program, "--child", std::string(mode), exec_ms};
  std::vector<gchar*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home.root / "data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home.root / "cache").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home.root / "config").c_str(), TRUE);
  Child child;
  int out = -1;
  const bool spawned = g_spawn_async_with_pipes(
      nullptr, raw.data(), env, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, &child.pid, &child.input, &out, nullptr, nullptr);
  g_strfreev(env);
  if (!spawned) return std::nullopt;
  child.output = fdopen(out, "r");
  return child;
}

std::optional<std::string> read_line(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') return line;
    line.push_back(static_cast<char>(c));
  }
  return line.empty() ? std::nullopt : std::optional(line);
}

bool finish(Child& child) {
  if (child.input >= 0) close(child.input);
  child.input = -1;
  int status = 0;
  waitpid(child.pid, &status, 0);
  g_spawn_close_pid(child.pid);
  std::fclose(child.output);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processor time its children that have ended and been waited for
// used (the app's git probes), in milliseconds.
double ended_children_ms(int pid) {
  const std::vector<std::string> values = stat_fields(fmt::format("/proc/{}/stat", pid));
  // cutime and cstime are the 16th and 17th fields of the line.
  if (values.size() < 15) return 0;
  return (number(values[13]) + number(values[14])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time so far of each process of the tree, by pid, with that
// of their children which have ended (the git processes the refresh runs).
std::map<int, double> tree_cpu(const std::vector<Process>& tree) {
  std::map<int, double> cpu;
  for (const Process& p : tree) {
    if (auto ms = cpu_ms(p.pid)) cpu[p.pid] = *ms + ended_children_ms(p.pid);
  }
  return cpu;
}

// Each process's threads' processor time, by "process/thread" name
// ("web/JITWorker"; the app's own are "app/...").
std::map<std::string, double> tree_threads(const std::vector<Process>& tree) {
  std::map<std::string, double> all;
  for (const Process& p : tree) {
    const std::string owner = p.name == "app" ? "app" : p.name == "WebKitWebProcess" ? "web" : p.name;
    for (const auto& [name, ms] : thread_cpu_ms(p.pid)) all[owner + "/" + name] += ms;
  }
  return all;
}

void sleep_until_wall(double when_ms) {
  const double left = when_ms - wall_ms();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

std::optional<Measure> measure(const std::string& program, const Home& home, bool idle, double settle_s) {
  auto child = spawn(program, home, idle ? "idle" : "start");
  if (!child) return std::nullopt;
  Measure m;
  std::optional<std::string> first = read_line(child->output);
  const std::vector<std::string> painted = first ? words(*first) : std::vector<std::string>{};
  if (painted.size() != 5 || painted[0] != "painted") {
    finish(*child);
    fmt::print(stderr, "window_history: the {} window did not start\n", home.size.label);
    return std::nullopt;
  }
  m.card_ms = number(painted[1]);
  m.frame_ms = number(painted[2]);
  m.snapshot_ms = number(painted[3]);
  const std::string& refresh = painted[4];
  if (refresh != "on") {
    finish(*child);
    fmt::print(stderr, "window_history: the automatic refresh is not on ({})\n", refresh);
    return std::nullopt;
  }
  if (!idle) {
    if (!finish(*child)) return std::nullopt;
    return m;
  }
  const double t0 = wall_ms() + settle_s * 1000;
  sleep_until_wall(t0);
  std::vector<Process> tree = process_tree(child->pid);
  const std::map<int, double> before = tree_cpu(tree);
  const std::map<std::string, double> threads_before = tree_threads(tree);
  std::map<int, double> at_mark;
  bool marked = false;
  double last_total = 0;
  for (const auto& [pid, ms] : before) last_total += ms;
  double next_scan = t0 + 5000;
  while (wall_ms() < t0 + kIdleWindow * 1000) {
    if (!marked && wall_ms() >= t0 + kIdleMark * 1000) {
      at_mark = tree_cpu(tree);
      marked = true;
    }
    if (wall_ms() >= next_scan) {
      double now = 0;
      for (const auto& [pid, ms] : tree_cpu(tree)) now += ms;
      m.per_5s.push_back((now - last_total) / 1000);
      last_total = now;
      // A process started meanwhile counts from zero.
      tree = process_tree(child->pid);
      next_scan += 5000;
    }
    std::uint64_t total = 0;
    for (const Process& p : tree) total += status_kib(p.pid, "VmRSS");
    m.sampled_kib = std::max(m.sampled_kib, total);
    std::this_thread::sleep_for(250ms);
  }
  tree = process_tree(child->pid);
  const std::map<int, double> after = tree_cpu(tree);
  {
    double now = 0;
    for (const auto& [pid, ms] : after) now += ms;
    m.per_5s.push_back((now - last_total) / 1000);
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, ms] : tree_threads(tree)) {
      auto it = threads_before.find(name);
      threads.emplace_back((ms - (it == threads_before.end() ? 0 : it->second)) / 1000, name);
    }
    std::sort(threads.rbegin(), threads.rend());
    for (std::size_t i = 0; i < threads.size() && i < 8 && threads[i].first > 0; ++i) {
      m.threads += fmt::format("{}{} {:.2f}", i == 0 ? "" : ", ", threads[i].second, threads[i].first);
    }
  }
  auto spent = [&](const std::map<int, double>& to, bool app_only) {
    double total = 0;
    for (const auto& [pid, ms] : to) {
      if (app_only && pid != child->pid) continue;
      auto it = before.find(pid);
      total += ms - (it == before.end() ? 0 : it->second);
    }
    return total / 1000;
  };
  m.cpu_mark_s = spent(at_mark, false);
  m.cpu_app_mark_s = spent(at_mark, true);
  m.cpu_window_s = spent(after, false);
  for (const Process& p : tree) {
    const std::uint64_t hwm = status_kib(p.pid, "VmHWM");
    m.hwm_kib += hwm;
    m.processes += fmt::format(" {} {}", p.name, mib(hwm));
  }
  close(child->input);
  child->input = -1;
  for (std::optional<std::string> line; (line = read_line(child->output)) && *line != "end";) {
    const std::vector<std::string> command = words(*line);
    if (command.size() != 4 || command[0] != "command") continue;
    const double start = number(command[2]);
    const double took = number(command[3]);
    if (start >= t0 && start < t0 + kIdleWindow * 1000) m.commands[command[1]] += 1;
    if (command[1] != "refresh_projects") continue;
    if (start >= t0 && start < t0 + kIdleMark * 1000) ++m.refreshes_mark;
    if (start >= t0 && start < t0 + kIdleWindow * 1000) {
      ++m.refreshes_window;
      m.refresh_took_ms.push_back(took);
    }
  }
  if (!finish(*child)) return std::nullopt;
  return m;
}

std::string describe(const Measure& m, bool idle) {
  std::string line = fmt::format("card {:.0f} ms (frame {:.0f}, snapshot {:.1f})", m.card_ms, m.frame_ms,
                                 m.snapshot_ms);
  if (!idle) return line;
  std::string took;
  for (double t : m.refresh_took_ms) took += fmt::format("{}{:.1f}", took.empty() ? "" : "/", t);
  std::string series;
  for (double t : m.per_5s) series += fmt::format("{}{:.2f}", series.empty() ? "" : " ", t);
  std::string sent;
  for (const auto& [name, count] : m.commands) sent += fmt::format("{}{} {}", sent.empty() ? "" : ", ", name, count);
  line += fmt::format(
      "  CPU-s {:.0f} s {:.2f} (app {:.2f}, web {:.2f}), {:.0f} s {:.2f}  refreshes {}/{} (native {} ms)"
      "  peak {} MiB (VmHWM:{}; sampled RSS {})  commands in {:.0f} s: {}\n"
      "           CPU-s per 5 s: {}\n           busiest threads over {:.0f} s (CPU-s): {}",
      kIdleMark, m.cpu_mark_s, m.cpu_app_mark_s, m.cpu_mark_s - m.cpu_app_mark_s, kIdleWindow, m.cpu_window_s,
      m.refreshes_mark, m.refreshes_window, took.empty() ? "-" : took, mib(m.hwm_kib), m.processes,
      mib(m.sampled_kib), kIdleWindow, sent.empty() ? "none" : sent, series, kIdleWindow, m.threads);
  return line;
}

int parent(const std::string& self, const fs::path& scratch, int rounds, int start_rounds, double settle_s) {
  std::vector<Home> homes;
  for (const Size& size : sizes()) {
    Home home{size, scratch / size.folder};
    const double began = wall_ms();
    if (!prepare(home)) return 1;
    const auto stored = fs::file_size(home.root / "data" / std::string(app::kIdentifier) / app::kDatabaseFile);
    fmt::print("stored {} runs of {} output: {:.0f} MB in {:.1f} s\n", kRuns, size.label,
               static_cast<double>(stored) / 1e6, (wall_ms() - began) / 1000);
    std::fflush(stdout);
    homes.push_back(std::move(home));
  }
  fmt::print("window history: one project, {} stored runs; {} rounds of start + {:.0f} s idle ({:.0f} s settle), "
             "{} more starts each\n",
             kRuns, rounds, kIdleWindow, settle_s, start_rounds);
  std::map<std::string, std::vector<Measure>> starts, idles;
  // The long rounds first, then the starts only; the order of the sizes
  // alternates.
  const int total = rounds + start_rounds;
  for (int round = 0; round < total; ++round) {
    const bool idle = round < rounds;
    for (std::size_t i = 0; i < homes.size(); ++i) {
      const Home& home = homes[(static_cast<std::size_t>(round) + i) % homes.size()];
      auto m = measure(self, home, idle, settle_s);
      if (!m) {
        fmt::print(stderr, "window_history: the {} window failed\n", home.size.label);
        return 1;
      }
      fmt::print("round {:>2} {:>5}: {}\n", round + 1, home.size.label, describe(*m, idle));
      std::fflush(stdout);
      starts[home.size.label].push_back(*m);
      if (idle) idles[home.size.label].push_back(*m);
    }
  }
  auto of = [](const std::vector<Measure>& ms, auto field) {
    std::vector<double> values;
    for (const Measure& m : ms) values.push_back(field(m));
    return median(values);
  };
  struct Medians {
    double card, frame, snapshot, cpu, cpu_app, cpu_window, hwm_mib, sampled_mib;
  };
  std::map<std::string, Medians> med;
  for (const Size& size : sizes()) {
    const auto& s = starts[size.label];
    const auto& d = idles[size.label];
    Medians x{of(s, [](const Measure& m) { return m.card_ms; }),
              of(s, [](const Measure& m) { return m.frame_ms; }),
              of(s, [](const Measure& m) { return m.snapshot_ms; }),
              of(d, [](const Measure& m) { return m.cpu_mark_s; }),
              of(d, [](const Measure& m) { return m.cpu_app_mark_s; }),
              of(d, [](const Measure& m) { return m.cpu_window_s; }),
              of(d, [](const Measure& m) { return static_cast<double>(m.hwm_kib) / 1024; }),
              of(d, [](const Measure& m) { return static_cast<double>(m.sampled_kib) / 1024; })};
    med[size.label] = x;
    fmt::print("median {:>5}: card on screen {:.0f} ms (frame {:.0f} ms, snapshot {:.1f} ms), CPU-s in {:.0f} s "
               "{:.2f} (app {:.2f}, web {:.2f}), in {:.0f} s {:.2f}, peak memory {:.0f} MiB (sampled RSS {:.0f})\n",
               size.label, x.card, x.frame, x.snapshot, kIdleMark, x.cpu, x.cpu_app, x.cpu - x.cpu_app, kIdleWindow,
               x.cpu_window, x.hwm_mib, x.sampled_mib);
  }
  const Medians& small = med["2 KB"];
  const Medians& full = med["1 MiB"];
  auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
  const double card = full.card / small.card;
  const double cpu = full.cpu / small.cpu;
  const double memory = full.hwm_mib / small.hwm_mib;
  fmt::print("ratios 1 MiB / 2 KB: card on screen {:.2f}x ({}), CPU-s in {:.0f} s {:.2f}x ({}), peak memory {:.2f}x "
             "({}) (goal <= 1.25x each); frame {:.2f}x\n",
             card, verdict(card, 1.25), kIdleMark, cpu, verdict(cpu, 1.25), memory, verdict(memory, 1.25),
             full.frame / small.frame);
  const double per_minute = small.cpu_window * 60 / kIdleWindow;
  fmt::print("2 KB history idle: {:.2f} CPU-s per minute, automatic refresh included ({}) (goal <= 1)\n",
             per_minute, verdict(per_minute, 1));
  const double projects_per_minute = med["50 git"].cpu_window * 60 / kIdleWindow;
  fmt::print("50 git projects idle: {:.2f} CPU-s per minute, automatic refresh and its git processes included "
             "({}) (goal <= 1)\n",
             projects_per_minute, verdict(projects_per_minute, 1));
  return 0;
}

}  // namespace
}  // namespace torvane::bench

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--child") {
    return torvane::bench::child(args[1], torvane::bench::number(args[2]));
  }
  int rounds = 2;
  int start_rounds = 3;
  double settle = 5;
  std::string scratch;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const bool valued = i + 1 < args.size();
    const std::string value = valued ? std::string(args[i + 1]) : "";
    if (valued && args[i] == "--rounds") {
      rounds = std::max(1, static_cast<int>(torvane::bench::number(value)));
    } else if (valued && args[i] == "--start-rounds") {
      start_rounds = std::max(0, static_cast<int>(torvane::bench::number(value)));
    } else if (valued && args[i] == "--settle") {
      settle = std::max(0.0, torvane::bench::number(value));
    } else if (valued && args[i] == "--scratch") {
      scratch = value;
    } else {
      scratch.clear();
      break;
    }
  }
  if (scratch.empty()) {
    fmt::print(stderr, "usage: {} --scratch DIR [--rounds N] [--start-rounds M] [--settle S]\n", argv[0]);
    return 2;
  }
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string program = self != nullptr ? self : argv[0];
  g_free(self);
  return torvane::bench::parent(program, scratch, rounds, start_rounds, settle);
}
