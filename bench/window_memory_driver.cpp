// Drives the real window for the memory benchmark: a run holding 1 MiB of
// output is pushed to the page as "run-update" at a steady rate, and the
// resident memory of this process (which hosts the window, as the app does)
// and of its descendants (the web processes) is sampled from /proc at the
// start, at a fixed interval and at the end. The page keeps the latest run
// through a listener registered over the page bridge, the way the interface
// merges each run into its list; the app itself is not changed.
//
// Run it under xvfb-run (bench/window_memory.sh does). Options:
//   --seconds N        how long to push (default 60)
//   --rate R           pushes per second (default 10)
//   --sample-every S   seconds between samples (default 10)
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
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "models/run.hpp"
#include "models/run_state.hpp"
#include "shell/app.hpp"
#include "shell/main_window_linux.hpp"
#include "tests/e2e/page_script.hpp"

namespace torvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kOutputBytes = 1 << 20;

struct Options {
  double seconds = 60;
  double rate = 10;
  double sample_every = 10;
  std::optional<double> max_growth_mib;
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
    if (i + 1 >= argc) return std::nullopt;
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

// Answers the one command the page asks for at start, with an empty state.
class BenchHost final : public shell::CommandHost {
 public:
  shell::Route route(std::string_view command) const override {
    return command == "snapshot" ? shell::Route::kMainThread : shell::Route::kUnhandled;
  }
  Result<std::string> invoke(std::string_view command, std::string_view) override {
    if (command == "snapshot") return models::Snapshot{}.serialize();
    return fail("Command " + std::string(command) + " not found");
  }
};

// --- the page ---

using e2e::page;
using e2e::page_until;
using e2e::pump_until;

// The page's list of runs, merged by id, as the interface keeps it.
constexpr char kListen[] = R"js(
  window.benchRuns = new Map();
  window.benchDelivered = 0;
  window.benchLatest = 0;
  await window.__TORVANE__.listen('run-update', (e) => {
    const run = e.payload;
    benchRuns.set(run.id, run);
    benchDelivered += 1;
    benchLatest = run.details.revision;
  });
  return 'listening';
)js";

// --- the pushed run ---

models::Run bench_run() {
  models::Run run;
  run.id = models::id();
  run.project_id = models::id();
  run.project_name = "bench";
  run.preset_id = "npm-build";
  run.name = "Build";
  run.command = "npm run build";
  run.cwd = "/tmp/bench";
  run.category = "build";
  run.environment = "local";
  run.branch = "main";
  run.commit = "0123456789abcdef0123456789abcdef01234567";
  run.started_at = models::now();
  run.status = "running";
  run.pid = 4242;
  run.details.risk = "low";
  run.details.trigger_source = "user";
  run.details.correlation_id = models::id();
  run.details.transitions = {{"queued", run.started_at}, {"running", run.started_at}};
  const std::string line = "[build] compiling src/module_42.cpp with -O2 -Wall (step 17 of 90)\n";
  while (run.output.size() + line.size() <= kOutputBytes) run.output += line;
  run.output.append(kOutputBytes - run.output.size(), '.');
  return run;
}

// Emits `count` updates of one run at `rate` per second from its own thread,
// as the supervisor does; each update bumps the revision.
class Pusher {
 public:
  Pusher(shell::AppHandle app, std::uint64_t count, double rate)
      : thread_([this, app, count, rate] {
          models::Run run = bench_run();
          const auto start = Clock::now();
          for (std::uint64_t i = 1; i <= count; ++i) {
            auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(i - 1) / rate));
            std::this_thread::sleep_until(due);
            run.details.revision = i;
            run.memory = i;
            app.emit("run-update", run.serialize());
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

// --- resident memory from /proc ---

struct Process {
  int pid = 0;
  std::string name;
  std::uint64_t rss_kib = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parent pid from /proc/<pid>/stat; the name field may hold spaces and
// parentheses, so the fields are counted from its last ')'.
std::optional<int> parent_of(int pid) {
  std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state, ppid;
  fields >> state >> ppid;
  return parse_int(ppid);
}

std::string name_of(int pid) {
  std::string cmdline = read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (first.empty()) return "?";
  return fs::path(first).filename().string();
}

std::uint64_t rss_kib_of(int pid) {
  std::istringstream status(read_file(fs::path("/proc") / std::to_string(pid) / "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    std::istringstream fields(line.substr(6));
    std::string number;
    fields >> number;
    std::uint64_t kib = 0;
    std::from_chars(number.data(), number.data() + number.size(), kib);
    return kib;
  }
  return 0;
}

// This process and all its descendants, this one first.
std::vector<Process> process_tree() {
  std::multimap<int, int> children;  // parent -> child
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    std::optional<int> pid = parse_int(entry.path().filename().string());
    if (!pid) continue;
    if (std::optional<int> parent = parent_of(*pid)) children.emplace(*parent, *pid);
  }
  std::vector<Process> tree{{getpid(), "app", rss_kib_of(getpid())}};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i].pid);
    for (auto it = first; it != last; ++it) tree.push_back({it->second, name_of(it->second), rss_kib_of(it->second)});
  }
  return tree;
}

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

std::string mib(std::uint64_t kib) { return fmt::format("{:.1f}", static_cast<double>(kib) / 1024.0); }
std::string signed_mib(std::int64_t kib) {
  return fmt::format("{:+.1f}", static_cast<double>(kib) / 1024.0);
}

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

int drive(const Options& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "window_memory: no display: run under xvfb-run\n");
    return 1;
  }
  auto window = shell::MainWindow::open(std::make_shared<BenchHost>(), [] {});
  WebKitWebView* view = window->view();
  if (!page_until(view, "document.querySelector('[data-testid=status]')?.textContent === '0 projects'", 30s)) {
    fmt::print(stderr, "window_memory: the interface did not load\n");
    return 1;
  }
  if (std::string listening = page(view, kListen, 30s); listening != "listening") {
    fmt::print(stderr, "window_memory: could not listen: {}\n", listening);
    return 1;
  }
  // Let the freshly loaded page settle before the baseline.
  pump_until([] { return false; }, 2s);

  const auto count = static_cast<std::uint64_t>(options.seconds * options.rate + 0.5);
  fmt::print("window memory: {} s at {}/s, {} pushes of a run with {} bytes of output (resident MiB)\n",
             options.seconds, options.rate, count, kOutputBytes);
  std::vector<Sample> samples;
  samples.push_back({0, 0, process_tree()});
  print_sample("start", samples.back());

  const auto start = Clock::now();
  auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  {
    Pusher pusher(window->handle(), count, options.rate);
    double next_sample = options.sample_every;
    pump_until([&] {
      if (seconds_since_start() >= next_sample && next_sample < options.seconds) {
        samples.push_back({seconds_since_start(), pusher.pushed(), process_tree()});
        print_sample(fmt::format("{:.0f} s", next_sample), samples.back());
        next_sample += options.sample_every;
      }
      return pusher.done();
    }, std::chrono::milliseconds(static_cast<long>(options.seconds * 1000)) + 60s);
  }
  // The last pushes reach the page before the final figures.
  bool caught_up = page_until(view, fmt::format("benchLatest === {}", count), 30s);
  samples.push_back({seconds_since_start(), count, process_tree()});
  print_sample("end", samples.back());

  std::string delivered = page(view, R"js(
    const run = [...benchRuns.values()][0];
    return [benchDelivered, benchRuns.size, run ? run.output.length : 0].join(' ');)js");
  fmt::print("page: {} (listener calls, runs kept, output length of the kept run); latest revision {}\n",
             delivered, caught_up ? std::to_string(count) : std::string("behind"));
  print_growth("growth start->end", samples.front(), samples.back());
  if (samples.size() >= 3) print_growth("growth over the second half", samples[samples.size() / 2], samples.back());

  std::fflush(stdout);
  window.reset();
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
    fmt::print(stderr, "usage: {} [--seconds N] [--rate R] [--sample-every S] [--max-growth-mib M]\n", argv[0]);
    return 2;
  }
  return torvane::bench::drive(*options);
}
