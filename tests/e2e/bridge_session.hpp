// Drives one torvane-bridge process for a test: sends commands, waits for
// their replies and collects the run updates it pushes. Also the fixtures the
// bridge tests share: a folder of their own, git repositories free of the
// user's settings, fake programs that record how they were called.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "models/project.hpp"
#include "models/run.hpp"
#include "support/json/value.hpp"
#include "support/process.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::e2e {

struct Reply {
  bool ok = false;
  json::Value value;  // the reply's value when ok
  std::string error;  // the error text when not
};

class BridgeSession {
 public:
  // `launcher`, when given, is a command line the bridge's own is appended
  // to (a shell that sets limits, say).
  explicit BridgeSession(const std::filesystem::path& data_dir,
                         std::optional<std::string> save_path = std::nullopt,
                         std::vector<std::pair<std::string, std::string>> environment = {},
                         std::vector<std::string> launcher = {}) {
    support::SpawnOptions options;
    options.program = TORVANE_BRIDGE;
    options.args = {"--data-dir", data_dir.string()};
    if (!launcher.empty()) {
      options.program = launcher.front();
      options.search_path = true;
      launcher.erase(launcher.begin());
      launcher.push_back(TORVANE_BRIDGE);
      options.args.insert(options.args.begin(), launcher.begin(), launcher.end());
    }
    if (save_path) {
      options.args.push_back("--save-path");
      options.args.push_back(*save_path);
    }
    if (!environment.empty()) {
      auto env = support::current_environment();
      for (const auto& [name, value] : environment) support::set_environment(env, name, value);
      options.environment = std::move(env);
    }
    options.stdin_stream = support::Stream::kPipe;
    options.stdout_stream = support::Stream::kPipe;
    options.stderr_stream = support::Stream::kPipe;
    auto child = support::spawn(options);
    if (!child) std::abort();
    child_ = std::move(*child);
    child_.set_kill_group_on_drop(false);
    input_ = child_.take_stdin();
    output_ = child_.take_stdout();
    errors_ = child_.take_stderr();
    reader_ = std::thread([this] { read_lines(); });
  }

  ~BridgeSession() {
    resume_reading();
    close_input();
    if (!child_.reaped()) child_.wait_for(std::chrono::seconds(10));
    if (reader_.joinable()) reader_.join();
  }

  // Sends one command; answers its id.
  int send(const std::string& command, const std::string& args_json = "{}") {
    int id = next_id_++;
    std::string line = "{\"id\":" + std::to_string(id) + ",\"command\":\"" + command +
                       "\",\"args\":" + args_json + "}\n";
    write_all(line);
    return id;
  }

  void send_raw(const std::string& line) { write_all(line + "\n"); }

  Reply await(int id, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return replies_.contains(id) || ended_; });
    auto found = replies_.find(id);
    if (found == replies_.end()) return Reply{false, {}, "no reply"};
    return found->second;
  }

  Reply call(const std::string& command, const std::string& args_json = "{}") {
    return await(send(command, args_json));
  }

  // Waits until a pushed run satisfies `accept`; answers it.
  template <class Accept>
  std::optional<json::Value> await_event(Accept accept,
                                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_) {
        if (accept(event)) {
          found = event;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // The payloads of the pushed `name` events so far.
  std::vector<json::Value> pushed(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> found;
    for (const auto& [event, payload] : pushes_) {
      if (event == name) found.push_back(payload);
    }
    return found;
  }

  // Waits until a pushed `name` event satisfies `accept`; answers its payload.
  template <class Accept>
  std::optional<json::Value> await_pushed(const std::string& name, Accept accept,
                                          std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& [event, payload] : pushes_) {
        if (event == name && accept(payload)) {
          found = payload;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  std::vector<json::Value> events() {
    std::lock_guard lock(mutex_);
    return {events_.begin(), events_.end()};
  }

  // Raw output lines that were neither a reply nor an event.
  std::vector<std::string> stray_lines() {
    std::lock_guard lock(mutex_);
    return stray_;
  }

  void close_input() { input_.reset(); }

  // Stops taking the bridge's output after the read under way, as a reader
  // that has fallen behind would, until resumed.
  void pause_reading() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume_reading() {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }

  // Closes the input and answers the exit status.
  std::optional<support::ExitStatus> finish(std::chrono::seconds limit = std::chrono::seconds(30)) {
    close_input();
    auto status = child_.wait_for(limit);
    if (!status || !*status) return std::nullopt;
    return **status;
  }

  std::string standard_error() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(errors_.get(), buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
  }

  pid_t pid() const { return child_.pid(); }

 private:
  void write_all(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t wrote = ::write(input_.get(), text.data() + done, text.size() - done);
      if (wrote <= 0) return;
      done += static_cast<size_t>(wrote);
    }
  }

  void read_lines() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !paused_; });
      }
      ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        take_line(pending.substr(start, end - start));
      }
      pending.erase(0, start);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  void take_line(const std::string& line) {
    auto parsed = json::parse(line);
    std::lock_guard lock(mutex_);
    if (parsed && parsed->is_object()) {
      if (const json::Value* event = parsed->find("event")) {
        if (event->is_string() && event->text() == "run-update") {
          events_.push_back(*parsed->find("payload"));
          changed_.notify_all();
          return;
        }
        if (event->is_string() && parsed->find("payload")) {
          pushes_.emplace_back(event->text(), *parsed->find("payload"));
          changed_.notify_all();
          return;
        }
      }
      const json::Value* id = parsed->find("id");
      const json::Value* ok = parsed->find("ok");
      if (id && id->is_number() && ok && ok->is_bool()) {
        Reply reply;
        reply.ok = ok->as_bool();
        if (reply.ok) {
          reply.value = *parsed->find("value");
        } else if (const json::Value* error = parsed->find("error"); error && error->is_string()) {
          reply.error = error->text();
        }
        replies_[std::atoi(id->text().c_str())] = std::move(reply);
        changed_.notify_all();
        return;
      }
    }
    stray_.push_back(line);
  }

  support::Child child_;
  support::UniqueFd input_;
  support::UniqueFd output_;
  support::UniqueFd errors_;
  std::thread reader_;
  int next_id_ = 1;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Reply> replies_;
  std::deque<json::Value> events_;
  std::deque<std::pair<std::string, json::Value>> pushes_;  // events other than run updates
  std::vector<std::string> stray_;
  bool ended_ = false;
  bool paused_ = false;
};

using support::testing::TemporaryDirectory;
using support::testing::read_file;
using support::testing::write_file;

// Waits for a file that another process writes (renamed into place whole).
// The bound only catches a writer that never comes, on a loaded machine too.
inline std::optional<std::string> wait_for_file(
    const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// True once `pid` is gone or only a zombie waiting for whoever adopted it.
inline bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

inline bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// An executable /bin/sh script. Fakes of the user's programs inherit the
// bridge's standard output, so they must never write to it.
inline void write_program(const std::filesystem::path& file, const std::string& body) {
  write_file(file, "#!/bin/sh\n" + body + "\n", 0700);
}

// git for fixture repositories, free of the user's and the system's settings.
inline std::vector<std::string> fixture_git_environment() {
  auto env = support::current_environment();
  support::set_environment(env, "GIT_CONFIG_GLOBAL", "/dev/null");
  support::set_environment(env, "GIT_CONFIG_NOSYSTEM", "1");
  support::set_environment(env, "GIT_AUTHOR_NAME", "Fixture");
  support::set_environment(env, "GIT_AUTHOR_EMAIL", "fixture@example.com");
  support::set_environment(env, "GIT_COMMITTER_NAME", "Fixture");
  support::set_environment(env, "GIT_COMMITTER_EMAIL", "fixture@example.com");
  return env;
}

inline bool run_git(const std::filesystem::path& folder, std::vector<std::string> args) {
  support::SpawnOptions options;
  options.program = "git";
  options.search_path = true;
  options.args = std::move(args);
  options.cwd = folder.string();
  options.environment = fixture_git_environment();
  auto child = support::spawn(options);
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}

// A git repository of `files` (relative name, content), all committed on
// branch "main".
inline bool make_repository(const std::filesystem::path& folder,
                            const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, content] : files) write_file(folder / name, content);
  return run_git(folder, {"init", "-q", "-b", "main"}) && run_git(folder, {"add", "-A"}) &&
         run_git(folder, {"commit", "-q", "-m", "First commit"});
}

// The save_project arguments for a project.
inline std::string project_args(const models::Project& project) {
  return "{\"project\":" + project.serialize() + "}";
}

inline models::Project as_project(const json::Value& value) {
  auto project = models::Project::from_value(value);
  if (!project) ADD_FAILURE() << "not a project: " << project.error();
  return project ? std::move(*project) : models::Project{};
}

inline models::Run as_run(const json::Value& value) {
  auto run = models::Run::parse(json::to_text(value));
  if (!run) ADD_FAILURE() << "not a run: " << run.error();
  return run ? std::move(*run) : models::Run{};
}

inline models::Snapshot as_snapshot(const json::Value& value) {
  models::Snapshot snapshot;
  if (const json::Value* projects = value.find("projects")) {
    for (const auto& project : projects->items()) snapshot.projects.push_back(as_project(project));
  }
  if (const json::Value* runs = value.find("runs")) {
    for (const auto& run : runs->items()) snapshot.runs.push_back(as_run(run));
  }
  return snapshot;
}

// A test with its own folder: the data folder, fixture projects and fake
// programs all live inside it.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.root();
    std::filesystem::create_directories(programs());
  }

  // Waits until the bridge pushes run `id` in a state that `accept` takes;
  // answers that push.
  static std::optional<models::Run> await_run(BridgeSession& bridge, const std::string& id,
                                              const std::function<bool(const models::Run&)>& accept) {
    auto event = bridge.await_event([&](const json::Value& payload) {
      const json::Value* run_id = payload.find("id");
      return run_id && run_id->text() == id && accept(as_run(payload));
    });
    if (!event) return std::nullopt;
    return as_run(*event);
  }

  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path programs() const { return root_ / "bin"; }

  // A git project "p1" in folder `name` whose one action "serve" runs
  // `command`.
  models::Project served_project(const std::string& command, const std::string& name = "served") {
    const auto folder = root_ / name;
    EXPECT_TRUE(make_repository(folder, {{"README.md", "served\n"}}));
    models::Project project;
    project.id = "p1";
    project.name = "Served";
    project.path = folder.string();
    models::Preset serve;
    serve.id = "serve";
    serve.name = "Serve";
    serve.command = command;
    project.commands.push_back(serve);
    return project;
  }

  // The bridge's environment: the fake programs first on PATH (alone when
  // `system_path` is false), the plain sh as the login shell so the one-time
  // PATH probe is quick, and git without the user's settings.
  std::vector<std::pair<std::string, std::string>> environment(
      bool system_path = true, std::vector<std::pair<std::string, std::string>> more = {}) const {
    std::string path = programs().string();
    if (const char* old = std::getenv("PATH"); old && system_path) path += ":" + std::string(old);
    more.insert(more.begin(), {{"PATH", path},
                               {"SHELL", "/bin/sh"},
                               {"GIT_CONFIG_GLOBAL", "/dev/null"},
                               {"GIT_CONFIG_NOSYSTEM", "1"}});
    return more;
  }

  // A fake program in programs() that records its working directory and
  // arguments, one a line, in record_of(name) (written whole, then renamed
  // into place), then runs `then`.
  void recording_program(const std::string& name, const std::string& then = "exit 0") {
    const std::string record = record_of(name).string();
    write_program(programs() / name, "printf '%s\\n' \"$PWD\" \"$@\" > '" + record +
                                         ".tmp'\n/bin/mv '" + record + ".tmp' '" + record +
                                         "'\n" + then);
  }

  std::filesystem::path record_of(const std::string& name) const {
    return root_ / (name + ".called");
  }

  // Waits for the record of one call, removes it and answers it.
  std::optional<std::string> take_record(const std::string& name) {
    auto record = wait_for_file(record_of(name));
    std::filesystem::remove(record_of(name));
    return record;
  }

  TemporaryDirectory folder_;
  std::filesystem::path root_;
};

}  // namespace torvane::e2e
