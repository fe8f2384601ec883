// Drives one torvane-bridge process for a test: sends commands, waits for
// their replies and collects the run updates it pushes.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json/value.hpp"
#include "support/process.hpp"

namespace torvane::e2e {

struct Reply {
  bool ok = false;
  json::Value value;  // the reply's value when ok
  std::string error;  // the error text when not
};

class BridgeSession {
 public:
  explicit BridgeSession(const std::filesystem::path& data_dir,
                         std::optional<std::string> save_path = std::nullopt,
                         std::vector<std::pair<std::string, std::string>> environment = {}) {
    support::SpawnOptions options;
    options.program = TORVANE_BRIDGE;
    options.args = {"--data-dir", data_dir.string()};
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
  std::vector<std::string> stray_;
  bool ended_ = false;
};

// A unique temporary folder, removed at the end of the test.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvane-e2e-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace torvane::e2e
