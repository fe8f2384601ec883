// Drives the real window for the memory benchmark: the interface shows a
// running run with its output drawer open, the run, holding 1 MiB of output
// whose tail moves on by a line each time, is pushed to the page as
// "run-update" at a steady rate, and the resident memory of this process
// (which hosts the window, as the app does) and of its descendants (the web
// processes) is sampled from /proc at the start, at a fixed interval and at
// the end. The page's main-thread time per push is the processor time the
// web process's main thread used from the first push until the page had the
// last one, over the number of pushes (processor time, not wall time, so
// that other work on a busy machine does not count), beside the whole web
// process's.
//
// Run it under xvfb-run (bench/window_memory.sh does). Options:
//   --seconds N        how long to push (default 60)
//   --rate R           pushes per second (default 10)
//   --sample-every S   seconds between samples (default 10)
//   --no-drawer        leave the drawer closed (what delivery alone costs)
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
#include <iterator>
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
#include "models/sample_run_test_support.hpp"
#include "shell/app.hpp"
#include "shell/main_window_linux.hpp"
#include "tests/e2e/page_script.hpp"

using namespace torvane::models::literals;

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
  bool drawer = true;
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

// Answers the commands the page asks for at start: the run's project and
// the run itself as it was before the first push.
class BenchHost final : public app::CommandHost {
 public:
  explicit BenchHost(models::Snapshot snapshot) : snapshot_(snapshot.serialize()) {}
  app::Route route(std::string_view command) const override {
    return command == "snapshot" || command == "history_retention" ? app::Route::kMainThread
                                                                   : app::Route::kUnhandled;
  }
  Result<std::string> invoke(std::string_view command, std::string_view) override {
    if (command == "snapshot") return snapshot_;
    if (command == "history_retention") return std::string("500");
    return fail("Command " + std::string(command) + " not found");
  }

 private:
  std::string snapshot_;
};

// --- the page ---

using e2e::page;
using e2e::page_until;
using e2e::pump_until;

// Counts what reaches the page (beside the interface's own subscription)
// and starts the main-thread probe.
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

// Processor time of a process's thread (`thread` equal to `pid`: the main
// thread) or of the whole process, in milliseconds, from /proc.
std::optional<double> cpu_ms(int pid, std::optional<int> thread) {
  const std::string path = thread ? fmt::format("/proc/{}/task/{}/stat", pid, *thread) : fmt::format("/proc/{}/stat", pid);
  std::ifstream in(path);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  // utime and stime are the 14th and 15th fields; the state is the 3rd.
  if (values.size() < 13) return std::nullopt;
  const double ticks = std::atof(values[11].c_str()) + std::atof(values[12].c_str());
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// --- the pushed run ---

std::string build_line(int step);

models::Run bench_run() {
  models::Run run = models::testing::sample_run(models::id(), "running"_status, models::now());
  run.category = "build";
  run.environment = "local";
  run.branch = "main";
  run.commit = "0123456789abcdef0123456789abcdef01234567";
  run.pid = 4242;
  run.details.risk = "low";
  run.details.trigger_source = "user";
  run.details.correlation_id = models::id();
  run.details.transitions = {{"queued"_status, run.started_at}, {"running"_status, run.started_at}};
  for (int step = 0; run.output.size() < kOutputBytes; ++step) run.output += build_line(step);
  run.output.resize(kOutputBytes);
  return run;
}

// Build output as a real tool writes it: colours, a progress line redrawn
// with CR.
std::string build_line(int step) {
  return fmt::format("\x1b[32m[build]\x1b[0m compiling src/module_{}.cpp with -O2 -Wall\r"
                     "[{:>3}%] compiled src/module_{}.cpp (step {})\n",
                     step, step % 100, step, step);
}

// The output's tail moves on by one line, still 1 MiB.
void advance(models::Run& run, int step) {
  run.output += build_line(step);
  run.output.erase(0, run.output.size() - kOutputBytes);
}

// Emits `count` updates of one run at `rate` per second from its own thread,
// as the supervisor does; each update bumps the revision.
class Pusher {
 public:
  Pusher(shell::AppHandle app, models::Run first, std::uint64_t count, double rate)
      : first_(std::move(first)), thread_([this, app, count, rate] {
          models::Run run = first_;
          const auto start = Clock::now();
          for (std::uint64_t i = 1; i <= count; ++i) {
            auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(i - 1) / rate));
            std::this_thread::sleep_until(due);
            advance(run, static_cast<int>(100000 + i));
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
  models::Run first_;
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
  models::Run run = bench_run();
  models::Snapshot snapshot;
  models::Project project;
  project.id = run.project_id;
  project.name = run.project_name;
  project.path = run.cwd;
  project.group = "Bench";
  project.color = "blue";
  snapshot.projects.push_back(project);
  snapshot.runs.push_back(run);
  auto window = shell::MainWindow::open(std::make_shared<BenchHost>(std::move(snapshot)), [] {});
  WebKitWebView* view = window->view();
  if (!page_until(view, "document.querySelector('.statusbar')?.textContent.includes('1 projects') && "
                        "!document.querySelector('.loading-state')", 60s)) {
    fmt::print(stderr, "window_memory: the interface did not load\n");
    return 1;
  }
  // The drawer, open on the run.
  if (options.drawer) page(view, "[...document.querySelectorAll('.statusbar button')].find(b => b.textContent.includes('Terminal'))"
             "?.click(); return '';");
  if (options.drawer && !page_until(view, "document.querySelector(\"section[aria-label='Command session'] .terminal-output\")"
                        "?.textContent.includes('compiled src/module_')", 60s)) {
    fmt::print(stderr, "window_memory: the drawer did not show the run\n");
    return 1;
  }
  if (std::string listening = page(view, kListen, 30s); listening != "listening") {
    fmt::print(stderr, "window_memory: could not listen: {}\n", listening);
    return 1;
  }
  // Let the freshly loaded page settle before the baseline.
  pump_until([] { return false; }, 2s);

  const auto count = static_cast<std::uint64_t>(options.seconds * options.rate + 0.5);
  fmt::print("window memory: {} s at {}/s, {} pushes of a run with {} bytes of output, drawer {} (resident MiB)\n",
             options.seconds, options.rate, count, kOutputBytes, options.drawer ? "open" : "closed");
  std::vector<Sample> samples;
  samples.push_back({0, 0, process_tree()});
  print_sample("start", samples.back());
  int web_process = 0;
  for (const Process& p : samples.back().processes) {
    if (p.name == "WebKitWebProcess") web_process = p.pid;
  }
  const std::optional<double> main_before = cpu_ms(web_process, web_process);
  const std::optional<double> all_before = cpu_ms(web_process, std::nullopt);

  const auto start = Clock::now();
  auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  {
    Pusher pusher(window->handle(), std::move(run), count, options.rate);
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
  if (web_process != 0) {
    const std::optional<double> main_after = cpu_ms(web_process, web_process);
    const std::optional<double> all_after = cpu_ms(web_process, std::nullopt);
    if (main_before && main_after && all_before && all_after) {
      fmt::print("page processor time per push: main thread {:.1f} ms, whole web process {:.1f} ms ({} pushes; a push "
                 "is due every {:.0f} ms)\n",
                 (*main_after - *main_before) / static_cast<double>(count),
                 (*all_after - *all_before) / static_cast<double>(count), count, 1000.0 / options.rate);
    }
  }
  std::string drawn = page(view, "return document.querySelector(\"section[aria-label='Command session'] "
                                 ".terminal-output\")?.textContent.includes('step " +
                                     std::to_string(100000 + count) + ")') ? 'yes' : 'no';");
  if (options.drawer) fmt::print("drawer shows the last push: {}\n", drawn);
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
    fmt::print(stderr, "usage: {} [--seconds N] [--rate R] [--sample-every S] [--max-growth-mib M] [--no-drawer]\n",
               argv[0]);
    return 2;
  }
  return torvane::bench::drive(*options);
}
