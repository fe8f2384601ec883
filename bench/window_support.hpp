// What the window benchmarks' drivers share: the app's window hosted in the
// driver as the desktop program builds it (the same window, dispatcher and
// engine, with the commands timed), the paint probe user script, and the
// figures read from /proc (processor time, resident memory, the process tree
// of the app and its web processes).
#pragma once

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_host.hpp"
#include "app/data_folder.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "shell/main_window_linux.hpp"
#include "support/result.hpp"

namespace torvane::bench {

inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A number as the page or a child process writes it ("12.5"), read without
// the C locale (GTK sets one); 0 when the text is none.
inline double number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The words of a line, split at spaces.
inline std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> found;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- the page ---

// A user script noting in window[`variable`] the wall time of the first
// frame drawn once `ready` holds: a message posted from the next animation
// frame runs after that frame's rendering.
inline std::string paint_probe(const std::string& ready, const std::string& variable = "benchPainted") {
  return "(() => {"
         "window." + variable + " = null;"
         "const ready = () => " + ready + ";"
         "const painted = () => requestAnimationFrame(() => {"
         "  const channel = new MessageChannel();"
         "  channel.port1.onmessage = () => { window." + variable + " = Date.now(); };"
         "  channel.port2.postMessage(0);"
         "});"
         "const observer = new MutationObserver(() => { if (ready()) { observer.disconnect(); painted(); } });"
         "observer.observe(document, {childList: true, subtree: true, characterData: true});"
         "document.addEventListener('DOMContentLoaded', () => {"
         "  if (ready() && window." + variable + " === null) { observer.disconnect(); painted(); }"
         "});"
         "})();";
}

inline void add_script(WebKitWebView* view, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// --- the app's window in this process ---

// One answered command: when it began (wall clock) and how long it took.
struct TimedCommand {
  std::string command;
  double start_ms = 0;
  double took_ms = 0;
};

// The dispatcher, with every command's time kept (commands run on the main
// thread and on pool threads, so the record has its own lock).
class TimedHost final : public app::CommandHost {
 public:
  explicit TimedHost(std::shared_ptr<app::CommandHost> inner) : inner_(std::move(inner)) {}
  app::Route route(std::string_view command) const override { return inner_->route(command); }
  Result<std::string> invoke(std::string_view command, std::string_view args) override {
    const double start = wall_ms();
    Result<std::string> reply = inner_->invoke(command, args);
    const double took = wall_ms() - start;
    std::lock_guard lock(mutex_);
    answered_.push_back({std::string(command), start, took});
    return reply;
  }

  // The commands answered by that name, or all of them.
  std::vector<TimedCommand> answered(std::string_view command = {}) const {
    std::lock_guard lock(mutex_);
    std::vector<TimedCommand> found;
    for (const TimedCommand& c : answered_) {
      if (command.empty() || c.command == command) found.push_back(c);
    }
    return found;
  }

 private:
  std::shared_ptr<app::CommandHost> inner_;
  mutable std::mutex mutex_;
  std::vector<TimedCommand> answered_;  // guarded by mutex_
};

// The window, the dispatcher and the engine as the desktop program sets
// them up, in this process.
struct AppWindow {
  std::unique_ptr<shell::MainWindow> window;
  std::shared_ptr<TimedHost> host;
  std::optional<app::Engine> engine;
  WebKitWebView* view() const { return window->view(); }
};

// Opens the window, adds `scripts` (before the page's document exists: it
// is made only after the page's first request was answered on this thread),
// then starts the engine over the application data folder, run updates
// pushed as the desktop program pushes them. Main thread, GTK initialised.
// `wrap`, when given, stands between the timing and the dispatcher.
using HostWrap = std::function<std::shared_ptr<app::CommandHost>(std::shared_ptr<app::CommandHost>)>;
inline Result<void> open_app_window(AppWindow& out, const std::vector<std::string>& scripts,
                                    const HostWrap& wrap = {}) {
  auto state = std::make_shared<app::ManagedState>();
  std::shared_ptr<app::CommandHost> dispatcher = std::make_shared<app::Dispatcher>(state);
  out.host = std::make_shared<TimedHost>(wrap ? wrap(std::move(dispatcher)) : std::move(dispatcher));
  out.window = shell::MainWindow::open(out.host, [] {});
  for (const std::string& script : scripts) add_script(out.view(), script);
  shell::AppHandle app = out.window->handle();
  auto folder = app::application_data_folder();
  if (!folder) return pass_on(folder);
  auto started = app::start_engine(*folder, [app](const runner::RunUpdate& update) {
    app.emit("run-update", app::update_json(update));
  });
  if (!started) return pass_on(started);
  state->manage(started->runner, app.save_file_dialog());
  out.engine.emplace(std::move(*started));
  return {};
}

// --- figures from /proc ---

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields of /proc/<pid>/stat after the name, which may hold spaces and
// parentheses, so they are counted from its last ')': [0] is the state.
inline std::vector<std::string> stat_fields(const std::string& path) {
  const std::string stat = read_file(path);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  return values;
}

// Processor time (user and system) of a process's thread (`thread` equal
// to `pid`: the main thread) or of the whole process, in milliseconds.
inline std::optional<double> cpu_ms(int pid, std::optional<int> thread = std::nullopt) {
  const std::vector<std::string> values = stat_fields(
      thread ? fmt::format("/proc/{}/task/{}/stat", pid, *thread) : fmt::format("/proc/{}/stat", pid));
  // utime and stime are the 14th and 15th fields of the line.
  if (values.size() < 13) return std::nullopt;
  const double ticks = number(values[11]) + number(values[12]);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time of each thread of a process, in milliseconds, summed
// by thread name (/proc/<pid>/task/<tid>/comm).
inline std::map<std::string, double> thread_cpu_ms(int pid) {
  std::map<std::string, double> by_name;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::optional<int> tid = parse_int(entry.path().filename().string());
    if (!tid) continue;
    std::string name = read_file(entry.path() / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (auto ms = cpu_ms(pid, *tid)) by_name[name] += *ms;
  }
  return by_name;
}

inline std::optional<int> parent_of(int pid) {
  const std::vector<std::string> values = stat_fields(fmt::format("/proc/{}/stat", pid));
  if (values.size() < 2) return std::nullopt;
  return parse_int(values[1]);
}

inline std::string name_of(int pid) {
  std::string cmdline = read_file(fmt::format("/proc/{}/cmdline", pid));
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (first.empty()) return "?";
  return std::filesystem::path(first).filename().string();
}

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when missing.
inline std::uint64_t status_kib(int pid, std::string_view field) {
  std::istringstream status(read_file(fmt::format("/proc/{}/status", pid)));
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
    std::istringstream fields(line.substr(field.size() + 1));
    std::string number;
    fields >> number;
    std::uint64_t kib = 0;
    std::from_chars(number.data(), number.data() + number.size(), kib);
    return kib;
  }
  return 0;
}

struct Process {
  int pid = 0;
  std::string name;  // "app" for the root
  std::uint64_t rss_kib = 0;
};

// `root` and all its descendants, `root` first (named "app").
inline std::vector<Process> process_tree(int root = getpid()) {
  std::multimap<int, int> children;  // parent -> child
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::optional<int> pid = parse_int(entry.path().filename().string());
    if (!pid) continue;
    if (std::optional<int> parent = parent_of(*pid)) children.emplace(*parent, *pid);
  }
  std::vector<Process> tree{{root, "app", status_kib(root, "VmRSS")}};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i].pid);
    for (auto it = first; it != last; ++it) {
      tree.push_back({it->second, name_of(it->second), status_kib(it->second, "VmRSS")});
    }
  }
  return tree;
}

inline std::string mib(std::uint64_t kib) { return fmt::format("{:.1f}", static_cast<double>(kib) / 1024.0); }

}  // namespace torvane::bench
