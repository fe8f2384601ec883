// torvane-bridge --data-dir DIR [--save-path FILE]
//
// Each input line is {"id": ID, "command": NAME, "args": ARGS}; each gets
// exactly one output line {"id": ID, "ok": true, "value": REPLY} or
// {"id": ID, "ok": false, "error": TEXT}, in any order. Every run update is a
// line {"event": "run-update", "payload": RUN}; a reader that falls far
// behind loses the oldest of the updates still waiting (never a reply) and
// never holds up a run. The save dialog of a log export answers FILE, or
// cancel without --save-path. At the end of input the commands under way
// finish, live process groups are killed as at the app's exit, what is
// queued is written, and the bridge exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/startup.hpp"
#include "app/wire.hpp"
#include "ports/watchdog.hpp"
#include "support/json/value.hpp"
#include "support/event_queue.hpp"
#include "support/json/writer.hpp"
#include "support/thread_pool.hpp"

namespace {

using namespace torvane;

// Run updates waiting beyond this many for a slow reader are dropped, the
// oldest first (each is a whole run; a later one supersedes it). Replies are
// never dropped.
constexpr std::size_t kEventQueueCapacity = 32;

// Writes whole lines, one at a time and in the order they were queued, to
// the protocol's descriptor from a thread of its own: a run update is pushed
// under the Runner's live-run lock, which must not wait for the reader.
class LineWriter {
 public:
  explicit LineWriter(int fd)
      : fd_(fd), queue_(kEventQueueCapacity, [this] { wake(); }), thread_([this] { drain(); }) {}
  ~LineWriter() { finish(); }

  void reply(std::string line) { queue_.push("reply", std::move(line), support::Delivery::kKept); }
  void event(std::string line) { queue_.push("run-update", std::move(line)); }

  // Writes what is queued, then stops the thread.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void wake() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    woken_.notify_one();
  }

  void drain() {
    for (;;) {
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [this] { return pending_ || finishing_; });
        pending_ = false;
        last = finishing_;
      }
      while (auto line = queue_.next()) write(std::move(line->json));
      if (last) return;
    }
  }

  void write(std::string line) {
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;  // the reader has gone; nothing to tell it
      done += static_cast<std::size_t>(wrote);
    }
  }

  int fd_;
  support::EventQueue queue_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;    // guarded by mutex_
  bool finishing_ = false;  // guarded by mutex_
  std::thread thread_;
};

std::string reply_line(std::string_view id_json, const Result<std::string>& reply) {
  json::Writer out;
  out.begin_object();
  out.key("id");
  out.raw(id_json);
  out.key("ok");
  out.boolean(reply.has_value());
  if (reply) {
    out.key("value");
    out.raw(*reply);
  } else {
    out.key("error");
    out.string(reply.error());
  }
  out.end_object();
  return out.take();
}

int usage() {
  std::fprintf(stderr, "usage: torvane-bridge --data-dir DIR [--save-path FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> data_dir;
  std::optional<std::string> save_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--save-path" && i + 1 < argc) {
      save_path = argv[++i];
    } else {
      return usage();
    }
  }
  if (!data_dir) return usage();
  // Before any thread exists, as the app does: the watchdog is a fork.
  if (auto watched = ports::watchdog::start(); !watched) {
    std::fprintf(stderr, "%s\n", watched.error().c_str());
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);

  // The protocol keeps the original stdout to itself; descriptor 1 becomes
  // stderr, so programs the commands start (openers inherit the standard
  // streams) cannot write into the protocol.
  int protocol_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (protocol_fd < 0 || ::dup2(2, 1) < 0) {
    std::perror("torvane-bridge");
    return 1;
  }
  auto lines = std::make_shared<LineWriter>(protocol_fd);
  auto engine = app::start_engine(*data_dir, [lines](const runner::RunUpdate& update) {
    json::Writer out;
    out.begin_object();
    out.key("event");
    out.string("run-update");
    out.key("payload");
    out.raw(app::update_json(update));
    out.end_object();
    lines->event(out.take());
  });
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }
  auto state = std::make_shared<app::ManagedState>();
  state->manage(engine->runner,
                [save_path](const app::SaveDialogOptions&) -> Result<std::optional<std::string>> {
                  return save_path;
                });
  app::Dispatcher dispatcher(state);

  auto answer = [&](std::string id_json, std::string command, std::string args) {
    Result<std::string> reply;
    try {
      reply = dispatcher.invoke(command, args);
    } catch (const std::exception& error) {
      reply = fail(error.what());
    }
    lines->reply(reply_line(id_json, reply));
  };

  {
    support::ThreadPool workers(
        {.min_threads = 4, .max_threads = support::kCommandThreads});
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto message = json::parse(line);
      const json::Value* command = message ? message->find("command") : nullptr;
      if (!message || !message->is_object() || command == nullptr || !command->is_string()) {
        lines->reply(reply_line(
            "null", fail(message ? std::string("expected {\"id\", \"command\", \"args\"}")
                                 : message.error())));
        continue;
      }
      const json::Value* id = message->find("id");
      std::string id_json = id ? json::to_text(*id) : "null";
      const json::Value* args = message->find("args");
      std::string args_json = args ? json::to_text(*args) : "{}";
      std::string name = command->text();
      if (dispatcher.route(name) == app::Route::kWorker) {
        auto posted =
            workers.post([&answer, id_json, name, args_json] { answer(id_json, name, args_json); });
        if (!posted) lines->reply(reply_line(id_json, pass_on(posted)));
      } else {
        answer(std::move(id_json), std::move(name), std::move(args_json));
      }
    }
  }  // the pool finishes the commands under way

  engine->runner->shutdown();
  lines->finish();
  std::fflush(nullptr);
  std::_Exit(0);
}
