// Drives the real window for the memory benchmark: the interface shows a
// run printing without pause with its output drawer open, and the resident
// memory of this process (which hosts the window, as the app does) and of its
// descendants (the web processes) is sampled from /proc at the start, at a
// fixed interval and at the end. Two sources of the run:
//  - simulated (the default): a run holding 1 MiB of output whose tail moves
//    on by a line each time is pushed at a steady rate as the engine pushes a
//    live run, each "run-update" carrying only the text added since the
//    previous one with its stream offsets (the engine's own wire code); the
//    page loads the run whole when the drawer opens it;
//  - --engine: the real engine runs a project action `yes` and pushes what
//    its supervisor pushes (every 100 ms, what was added, at most the 1 MiB
//    tail).
// The page's main-thread time per push is the processor time the web
// process's main thread used from the first push until the page had the
// last one, over the number of pushes the page received (processor time,
// not wall time, so that other work on a busy machine does not count),
// beside the whole web process's.
//
// Run it under xvfb-run (bench/window_memory.sh does, with XDG_DATA_HOME
// pointing at a scratch folder for --engine). Options:
//   --seconds N        how long to push (default 60)
//   --rate R           pushes per second, simulated (default 10)
//   --sample-every S   seconds between samples (default 10)
//   --no-drawer        leave the drawer closed (what delivery alone costs)
//   --engine           the real engine running `yes`
//   --printer CMD      with --engine, the action's command instead of `yes`
//   --max-growth-mib M fail when the total resident memory grew by more
//                      than M MiB from start to end (default: only report)
// Exit status: 0 done, 1 the window or delivery failed or growth exceeded
// the bound, 2 bad arguments.
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data_folder.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "bench/window_support.hpp"
#include "execution/failure.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "models/run_state.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/output_log.hpp"
#include "runner/run_update.hpp"
#include "runner/runner.hpp"
#include "shell/app.hpp"
#include "shell/main_window_linux.hpp"
#include "storage/run_summary.hpp"
#include "storage/storage.hpp"
#include "tests/e2e/page_script.hpp"

using namespace torvane::models::literals;

namespace torvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kOutputBytes = runner::kOutputLimit;

struct Options {
  double seconds = 60;
  double rate = 10;
  double sample_every = 10;
  std::optional<double> max_growth_mib;
  bool drawer = true;
  bool engine = false;
  std::string printer = "yes";
};

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0)) return std::nullopt;
  return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--no-drawer") {
      options.drawer = false;
      continue;
    }
    if (flag == "--engine") {
      options.engine = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (flag == "--printer") {
      options.printer = argv[++i];
      continue;
    }
    std::optional<double> value = parse_number(argv[++i]);
    if (!value) return std::nullopt;
    if (flag == "--seconds") options.seconds = *value;
    else if (flag == "--rate") options.rate = *value;
    else if (flag == "--sample-every") options.sample_every = *value;
    else if (flag == "--max-growth-mib") options.max_growth_mib = *value;
    else return std::nullopt;
  }
  return options;
}

// --- the simulated run ---

// Build output as a real tool writes it: colours, a progress line redrawn
// with CR.
std::string build_line(int step) {
  return fmt::format("\x1b[32m[build]\x1b[0m compiling src/module_{}.cpp with -O2 -Wall\r"
                     "[{:>3}%] compiled src/module_{}.cpp (step {})\n",
                     step, step % 100, step, step);
}

// A live run as the engine holds one: the newest 1 MiB of its output, the
// stream offset where that ends, its bounded events. The pusher's thread
// moves it on; the page's commands read it on the main thread.
class LiveRun {
 public:
  LiveRun() : run_(models::testing::sample_run(models::id(), "running"_status, models::now())) {
    run_.category = "build";
    run_.environment = "local";
    run_.branch = "main";
    run_.commit = "0123456789abcdef0123456789abcdef01234567";
    run_.pid = 4242;
    run_.details.risk = "low";
    run_.details.trigger_source = "user";
    run_.details.correlation_id = models::id();
    run_.details.transitions = {{"queued"_status, run_.started_at}, {"running"_status, run_.started_at}};
    runner::EventWindow events(run_.details.output_events);
    for (int step = 0; run_.output.size() < kOutputBytes; ++step) {
      std::string line = build_line(step);
      run_.output += line;
      events.add(run_.details.output_events, {run_.started_at, "stdout", std::move(line)});
    }
    run_.output.resize(kOutputBytes);
    end_ = run_.output.size();
  }

  models::Project project() const {
    models::Project project;
    project.id = run_.project_id;
    project.name = run_.project_name;
    project.path = run_.cwd;
    project.group = "Bench";
    project.color = "blue";
    return project;
  }

  // Adds one line, as a push of revision `revision`; answers that push as
  // the engine writes it: only the line, with its offsets.
  std::string advance(int step, std::uint64_t revision) {
    std::lock_guard lock(mutex_);
    std::string line = build_line(step);
    const std::size_t added = line.size();
    run_.output += line;
    if (run_.output.size() > kOutputBytes) run_.output.erase(0, run_.output.size() - kOutputBytes);
    end_ += added;
    runner::EventWindow events(run_.details.output_events);
    events.add(run_.details.output_events, {models::now(), "stdout", std::move(line)});
    run_.details.revision = revision;
    run_.memory = revision;
    return app::update_json(runner::RunUpdate{run_, run_.output.size() - added, end_ - added,
                                              run_.details.output_events.size() - 1});
  }

  std::string snapshot() const {
    std::lock_guard lock(mutex_);
    runner::SnapshotSummary summary;
    summary.projects.push_back(project());
    summary.runs.push_back(storage::summary_of(run_));
    return app::snapshot_json(summary);
  }

  std::string loaded() const {
    std::lock_guard lock(mutex_);
    return app::loaded_json(runner::LoadedRun{run_, end_});
  }

 private:
  mutable std::mutex mutex_;
  models::Run run_;       // guarded by mutex_
  std::uint64_t end_ = 0;  // guarded by mutex_
};

// Answers the commands the page asks for from the live run.
class BenchHost final : public app::CommandHost {
 public:
  explicit BenchHost(std::shared_ptr<LiveRun> run) : run_(std::move(run)) {}
  app::Route route(std::string_view command) const override {
    for (std::string_view known :
         {"snapshot", "refresh_projects", "history_retention", "load_execution", "search_executions"}) {
      if (command == known) return app::Route::kMainThread;
    }
    return app::Route::kUnhandled;
  }
  Result<std::string> invoke(std::string_view command, std::string_view) override {
    if (command == "snapshot" || command == "refresh_projects") return run_->snapshot();
    if (command == "load_execution") return run_->loaded();
    if (command == "search_executions") return std::string("[]");
    if (command == "history_retention") return std::string("500");
    return fail("Command " + std::string(command) + " not found");
  }

 private:
  std::shared_ptr<LiveRun> run_;
};

// Emits `count` updates of the run at `rate` per second from its own
// thread, as the supervisor does; each update bumps the revision.
class Pusher {
 public:
  Pusher(shell::AppHandle app, std::shared_ptr<LiveRun> run, std::uint64_t count, double rate)
      : thread_([this, app, run, count, rate] {
          const auto start = Clock::now();
          for (std::uint64_t i = 1; i <= count; ++i) {
            auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(i - 1) / rate));
            std::this_thread::sleep_until(due);
            app.emit("run-update", run->advance(static_cast<int>(100000 + i), i));
            pushed_.store(i);
          }
          done_.store(true);
        }) {}
  ~Pusher() { thread_.join(); }
  Pusher(const Pusher&) = delete;
  Pusher& operator=(const Pusher&) = delete;

  std::uint64_t pushed() const { return pushed_.load(); }
  bool done() const { return done_.load(); }

 private:
  std::atomic<std::uint64_t> pushed_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;  // last: starts once the counters exist
};

// --- the real engine's run ---

// A project whose one action prints without pause.
bool store_flood_project(const fs::path& code, const std::string& command) {
  auto folder = app::application_data_folder();
  if (!folder) return false;
  fs::create_directories(*folder);
  fs::permissions(*folder, fs::perms::owner_all);
  auto storage = storage::Storage::open(*folder / app::kDatabaseFile, execution::failure);
  if (!storage) {
    fmt::print(stderr, "window_memory: {}\n", storage.error());
    return false;
  }
  models::Project project;
  project.id = "flood";
  project.name = "Flood";
  project.path = code.string();
  fs::create_directories(code);
  project.group = "Bench";
  project.color = "blue";
  models::Preset action;
  action.id = "yes";
  action.name = "Yes";
  action.command = command;
  action.category = "Custom";
  action.icon = "Terminal";
  action.environment = "Local";
  project.commands.push_back(action);
  return static_cast<bool>((*storage)->save_project(project));
}

constexpr char kLaunch[] = R"js(
  const bridge = window.__TORVANE__;
  const review = await bridge.invoke('prepare_execution', {projectId: 'flood', presetId: 'yes'});
  const run = await bridge.invoke('run_command', {executionId: review.id, confirmation: 'run', warnings: true});
  window.benchRunId = run.id;
  return run.status;
)js";

// --- the page ---

using e2e::page;
using e2e::page_until;
using e2e::pump_until;

// Counts what reaches the page (beside the interface's own subscription).
constexpr char kListen[] = R"js(
  window.benchDelivered = 0;
  window.benchLatest = 0;
  window.benchBytes = 0;
  window.benchGaps = 0;
  const ends = new Map();
  await window.__TORVANE__.listen('run-update', (e) => {
    const run = e.payload;
    benchDelivered += 1;
    benchLatest = run.details.revision;
    benchBytes += (run.outputTo ?? 0) - (run.outputFrom ?? 0);
    // A push that does not start where the previous one ended.
    if (ends.has(run.id) && ends.get(run.id) !== run.outputFrom) benchGaps += 1;
    ends.set(run.id, run.outputTo);
  });
  return 'listening';
)js";

constexpr char kDrawerText[] = "document.querySelector(\"section[aria-label='Command session'] .terminal-output\")";

// --- resident memory ---

struct Sample {
  double at_seconds = 0;
  std::uint64_t pushed = 0;
  std::vector<Process> processes;
  std::uint64_t total_kib() const {
    std::uint64_t total = 0;
    for (const Process& p : processes) total += p.rss_kib;
    return total;
  }
};

std::string signed_mib(std::int64_t kib) { return fmt::format("{:+.1f}", static_cast<double>(kib) / 1024.0); }

std::string label(const Process& p) {
  return p.name == "app" ? std::string("app") : fmt::format("{}[{}]", p.name, p.pid);
}

void print_sample(std::string_view when, const Sample& sample) {
  std::string line = fmt::format("{:>6}  pushed {:>4}", when, sample.pushed);
  for (const Process& p : sample.processes) line += fmt::format("  {} {}", label(p), mib(p.rss_kib));
  line += fmt::format("  total {}", mib(sample.total_kib()));
  fmt::print("{}\n", line);
  std::fflush(stdout);
}

const Process* find(const Sample& sample, int pid) {
  auto it = std::find_if(sample.processes.begin(), sample.processes.end(),
                         [pid](const Process& p) { return p.pid == pid; });
  return it == sample.processes.end() ? nullptr : &*it;
}

// Growth of each process from `from` to `to`, and of the whole tree.
void print_growth(std::string_view title, const Sample& from, const Sample& to) {
  std::string line = fmt::format("{}:", title);
  for (const Process& p : to.processes) {
    const Process* before = find(from, p.pid);
    line += fmt::format("  {} {}", label(p),
                        before == nullptr ? "(new) " + mib(p.rss_kib)
                                          : signed_mib(static_cast<std::int64_t>(p.rss_kib) -
                                                       static_cast<std::int64_t>(before->rss_kib)));
  }
  for (const Process& p : from.processes) {
    if (find(to, p.pid) == nullptr) line += fmt::format("  {} (gone)", label(p));
  }
  line += fmt::format("  total {} MiB",
                      signed_mib(static_cast<std::int64_t>(to.total_kib()) -
                                 static_cast<std::int64_t>(from.total_kib())));
  fmt::print("{}\n", line);
}

std::uint64_t delivered(WebKitWebView* view) {
  return static_cast<std::uint64_t>(number(page(view, "return String(benchDelivered);")));
}

int drive(const Options& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "window_memory: no display: run under xvfb-run\n");
    return 1;
  }
  // Kept until the end, without teardown: the engine's threads may still run.
  static AppWindow app;
  std::unique_ptr<shell::MainWindow> window;
  auto live = std::make_shared<LiveRun>();
  WebKitWebView* view = nullptr;
  if (options.engine) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home == nullptr || !store_flood_project(fs::path(data_home).parent_path() / "code" / "flood", options.printer)) {
      fmt::print(stderr, "window_memory: could not prepare the data folder (is XDG_DATA_HOME set?)\n");
      return 1;
    }
    if (auto opened = open_app_window(app, {}); !opened) {
      fmt::print(stderr, "window_memory: {}\n", opened.error());
      return 1;
    }
    view = app.view();
  } else {
    window = shell::MainWindow::open(std::make_shared<BenchHost>(live), [] {});
    view = window->view();
  }
  if (!page_until(view, "document.querySelector('.statusbar')?.textContent.includes('1 projects') && "
                        "!document.querySelector('.loading-state')", 60s)) {
    fmt::print(stderr, "window_memory: the interface did not load\n");
    return 1;
  }
  if (std::string listening = page(view, kListen, 30s); listening != "listening") {
    fmt::print(stderr, "window_memory: could not listen: {}\n", listening);
    return 1;
  }
  if (options.engine) {
    if (std::string status = page(view, kLaunch, 60s); status != "running") {
      fmt::print(stderr, "window_memory: the run did not start: {}\n", status);
      return 1;
    }
    if (!page_until(view, "benchDelivered > 0", 30s)) {
      fmt::print(stderr, "window_memory: no run update reached the page\n");
      return 1;
    }
  }
  // The drawer, open on the run.
  // The drawer draws each line as its own row, after its number: some row
  // with text after its number (whatever the printer prints).
  const std::string shown = options.engine ? "[...(" + std::string(kDrawerText) +
                                                 "?.children ?? [])].some((row) => { const number = "
                                                 "row.querySelector('.line-number'); return number !== null && "
                                                 "row.textContent.trim().length > number.textContent.length; })"
                                           : std::string(kDrawerText) + "?.textContent.includes('compiled src/module_')";
  int looks = 0;
  int shown_looks = 0;
  if (options.drawer) {
    page(view, "[...document.querySelectorAll('.statusbar button')].find(b => b.textContent.includes('Terminal'))"
               "?.click(); return '';");
    // With a run that prints faster than the drawer can hold, the drawer
    // may be open without its output; the looks below count that.
    if (!page_until(view, options.engine ? std::string(kDrawerText) + " !== null" : shown, 60s)) {
      fmt::print(stderr, "window_memory: the drawer did not show the run\n");
      return 1;
    }
  }
  // Let the freshly loaded page settle before the baseline.
  pump_until([] { return false; }, 2s);

  const auto count = static_cast<std::uint64_t>(options.seconds * options.rate + 0.5);
  if (options.engine) {
    fmt::print("window memory: {} s of a run of `{}` through the real engine, drawer {} (resident MiB)\n",
               options.seconds, options.printer, options.drawer ? "open" : "closed");
  } else {
    fmt::print("window memory: {} s at {}/s, {} pushes (only the added output) of a run holding {} bytes of output, "
               "drawer {} (resident MiB)\n",
               options.seconds, options.rate, count, kOutputBytes, options.drawer ? "open" : "closed");
  }
  std::vector<Sample> samples;
  samples.push_back({0, 0, process_tree()});
  print_sample("start", samples.back());
  int web_process = 0;
  for (const Process& p : samples.back().processes) {
    if (p.name == "WebKitWebProcess") web_process = p.pid;
  }
  const std::uint64_t delivered_before = delivered(view);
  const std::string gaps_before = page(view, "return String(benchGaps);");
  const std::string bytes_before = page(view, "return String(benchBytes);");
  const std::optional<double> main_before = cpu_ms(web_process, web_process);
  const std::optional<double> all_before = cpu_ms(web_process, std::nullopt);
  const std::optional<double> app_before = cpu_ms(getpid());

  const auto start = Clock::now();
  auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  bool caught_up = true;
  {
    std::optional<Pusher> pusher;
    if (!options.engine) pusher.emplace(window->handle(), live, count, options.rate);
    auto pushed = [&] { return pusher ? pusher->pushed() : delivered(view) - delivered_before; };
    double next_sample = options.sample_every;
    pump_until([&] {
      if (seconds_since_start() >= next_sample && next_sample < options.seconds) {
        if (options.drawer) {
          looks += 1;
          if (page(view, "return String(Boolean(" + shown + "));") == "true") shown_looks += 1;
        }
        samples.push_back({seconds_since_start(), pushed(), process_tree()});
        print_sample(fmt::format("{:.0f} s", next_sample), samples.back());
        next_sample += options.sample_every;
      }
      return pusher ? pusher->done() : seconds_since_start() >= options.seconds;
    }, std::chrono::milliseconds(static_cast<long>(options.seconds * 1000)) + 60s);
  }
  // The last pushes reach the page before the final figures.
  if (!options.engine) caught_up = page_until(view, fmt::format("benchLatest === {}", count), 30s);
  const std::optional<double> main_after = cpu_ms(web_process, web_process);
  const std::optional<double> all_after = cpu_ms(web_process, std::nullopt);
  const std::optional<double> app_after = cpu_ms(getpid());
  const std::uint64_t received = delivered(view) - delivered_before;
  const double bytes = number(page(view, "return String(benchBytes);")) - number(bytes_before);
  samples.push_back({seconds_since_start(), options.engine ? received : count, process_tree()});
  print_sample("end", samples.back());

  const std::size_t loads = options.engine ? app.host->answered("load_execution").size() : 0;
  const double gaps = number(page(view, "return String(benchGaps);")) - number(gaps_before);
  fmt::print("page: {} pushes received ({:.1f}/s), {:.0f} bytes of output each on average, {:.0f} not starting where "
             "the previous one ended{}\n",
             received, static_cast<double>(received) / options.seconds,
             received > 0 ? bytes / static_cast<double>(received) : 0.0, gaps,
             options.engine ? fmt::format(", {} whole loads of the run", loads) : std::string());
  if (options.drawer) fmt::print("the drawer showed the run's output at {} of {} looks\n", shown_looks, looks);
  if (web_process != 0 && received > 0 && main_before && main_after && all_before && all_after) {
    const double per_push = (*main_after - *main_before) / static_cast<double>(received);
    fmt::print("page processor time per push: main thread {:.1f} ms ({}; goal < 16 ms), whole web process {:.1f} ms, "
               "app (window and engine) {:.1f} ms ({} pushes in {:.0f} s)\n",
               per_push, per_push < 16 ? "met" : "MISSED", (*all_after - *all_before) / static_cast<double>(received),
               app_before && app_after ? (*app_after - *app_before) / static_cast<double>(received) : 0.0, received,
               options.seconds);
  }
  if (web_process != 0 && main_before && main_after && all_before && all_after && app_before && app_after) {
    const double span_ms = options.seconds * 1000.0;
    const double cores = ((*all_after - *all_before) + (*app_after - *app_before)) / span_ms;
    const double main_share = 100.0 * (*main_after - *main_before) / span_ms;
    fmt::print("during the flood: app and web processes {:.2f} cores ({}; goal < 0.5), page main thread busy {:.1f} % "
               "({}; goal < 10 %), {:.1f} KiB/s of output pushed, page main thread {:.1f} ms/s\n",
               cores, cores < 0.5 ? "met" : "MISSED", main_share, main_share < 10 ? "met" : "MISSED",
               bytes / 1024.0 / options.seconds, (*main_after - *main_before) / options.seconds);
  }
  if (options.drawer && !options.engine) {
    std::string drawn = page(view, "return " + std::string(kDrawerText) + "?.textContent.includes('step " +
                                       std::to_string(100000 + count) + ")') ? 'yes' : 'no';");
    fmt::print("drawer shows the last push: {}\n", drawn);
  }
  print_growth("growth start->end", samples.front(), samples.back());
  if (samples.size() >= 3) print_growth("growth over the second half", samples[samples.size() / 2], samples.back());
  std::fflush(stdout);

  if (options.engine) {
    page(view, "await window.__TORVANE__.invoke('stop_command', {runId: window.benchRunId}); return '';", 30s);
    app.engine->runner->shutdown();
  }
  if (!caught_up) {
    fmt::print(stderr, "window_memory: the page did not receive the last push\n");
    return 1;
  }
  const double growth_mib = (static_cast<double>(samples.back().total_kib()) -
                             static_cast<double>(samples.front().total_kib())) / 1024.0;
  if (options.max_growth_mib && growth_mib > *options.max_growth_mib) {
    fmt::print(stderr, "window_memory: resident memory grew by {:.1f} MiB, more than the bound of {} MiB\n",
               growth_mib, *options.max_growth_mib);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace torvane::bench

int main(int argc, char** argv) {
  std::optional<torvane::bench::Options> options = torvane::bench::parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "usage: {} [--seconds N] [--rate R] [--sample-every S] [--max-growth-mib M] [--no-drawer] [--engine]\n",
               argv[0]);
    return 2;
  }
  const int status = torvane::bench::drive(*options);
  std::fflush(nullptr);
  // The engine's supervisor and pool threads may still run.
  std::_Exit(status);
}
