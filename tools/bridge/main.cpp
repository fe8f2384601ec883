// torvane-bridge --data-dir DIR [--save-path FILE]
//
// Each input line is {"id": ID, "command": NAME, "args": ARGS}; each gets
// exactly one output line {"id": ID, "ok": true, "value": REPLY} or
// {"id": ID, "ok": false, "error": TEXT}, in any order. A line that is no
// such message, or is longer than 64 MiB (refused unread), is answered
// with an error under the id it starts with when that can be read, else
// under null. Every run update is a
// line {"event": "run-update", "payload": RUN}, and every git state the
// change watch saw change a line {"event": "project-git", "payload":
// {projectId, git}}, as the window pushes them; a reader that falls far
// behind loses the oldest of the updates still waiting (never a reply) and
// never holds up a run. The save dialog of a log export answers FILE, or
// cancel without --save-path. At the end of input the commands under way
// finish, live runs' trees are ended as at the app's exit, what is queued
// is written, and the bridge exits 0. SIGTERM, SIGINT and SIGHUP end it the
// same way (as they end the window): reading stops there.
//
// For tests, TORVANE_BRIDGE_HOLD_PRUNE=DIR holds the first prune that has
// more than one batch after its first: the bridge writes DIR/held, waits
// (with the store's lock let go) until DIR/release exists, then goes on.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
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
#include "storage/storage.hpp"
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
  void event(std::string_view name, std::string line) { queue_.push(name, std::move(line)); }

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

// Reads newline-ended lines from a descriptor, none longer than a bound:
// the part of a longer line beyond its first kKeptOfLongLine bytes is read
// and dropped, so a huge message never sits in memory whole.
class LineReader {
 public:
  struct Line {
    std::string text;       // without the newline; only the head when too long
    bool too_long = false;  // the line exceeded the bound
  };

  static constexpr std::size_t kKeptOfLongLine = 64 * 1024;

  // Reading also ends once `stop_fd` is readable (a signal arrived).
  LineReader(int fd, int stop_fd, std::size_t limit) : fd_(fd), stop_fd_(stop_fd), limit_(limit) {}

  // The next line, or nullopt at the end of input (a last line without a
  // newline still counts) or once stopped (a part line then does not).
  std::optional<Line> next() {
    for (;;) {
      if (const std::size_t newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
        Line line;
        line.too_long = dropping_;
        line.text = dropping_ ? std::move(head_) : buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        dropping_ = false;
        return line;
      }
      scanned_ = buffer_.size();
      if (!dropping_ && buffer_.size() > limit_) {
        dropping_ = true;
        head_ = buffer_.substr(0, kKeptOfLongLine);
      }
      if (dropping_) {
        buffer_.clear();
        scanned_ = 0;
      }
      if (stopped_) return std::nullopt;
      if (ended_) {
        if (buffer_.empty() && !dropping_) return std::nullopt;
        Line line;
        line.too_long = dropping_;
        line.text = dropping_ ? std::move(head_) : std::move(buffer_);
        buffer_.clear();
        dropping_ = false;
        return line;
      }
      read_more();
    }
  }

 private:
  void read_more() {
    char chunk[65536];
    for (;;) {
      pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ended_ = true;
        return;
      }
      if ((waits[1].revents & POLLIN) != 0) {
        stopped_ = true;
        return;
      }
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;
        return;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return;
    }
  }

  int fd_;
  int stop_fd_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // no newline in buffer_ before this
  std::string head_;         // the kept start of a line being dropped
  bool dropping_ = false;
  bool ended_ = false;
  bool stopped_ = false;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the string token starting at `at` (a quotation mark), or npos.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value starting at `at`, or npos when it does not end
// inside `text`.
std::size_t value_end(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_json_space(c))) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// The JSON text of the "id" of a line that is no whole message (malformed,
// or only the head of one too long), found by walking the top-level members
// before it; "null" when it cannot be read.
std::string readable_id(std::string_view line) {
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < line.size() && is_json_space(line[i])) ++i;
  };
  skip_space();
  if (i >= line.size() || line[i] != '{') return "null";
  ++i;
  for (;;) {
    skip_space();
    if (i >= line.size() || line[i] != '"') return "null";
    const std::size_t key_end = string_end(line, i);
    if (key_end == std::string_view::npos) return "null";
    const std::string_view key = line.substr(i, key_end - i);
    i = key_end;
    skip_space();
    if (i >= line.size() || line[i] != ':') return "null";
    ++i;
    skip_space();
    const std::size_t end = value_end(line, i);
    if (end == std::string_view::npos) return "null";
    if (key == "\"id\"") {
      auto id = json::parse(line.substr(i, end - i));
      if (!id || !(id->is_number() || id->is_string())) return "null";
      return json::to_text(*id);
    }
    i = end;
    skip_space();
    if (i >= line.size() || line[i] != ',') return "null";
    ++i;
  }
}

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

// Holds the first prune between its batches until the test lets it go:
// a test that asserts what is answered during a prune holds the prune open
// instead of hoping it is slow. The bound only keeps a bridge whose test
// has gone from waiting for ever.
void hold_first_prune(storage::Storage& store, const std::filesystem::path& folder) {
  auto held = std::make_shared<std::atomic<bool>>(false);
  store.pause_between_prune_batches([held, folder] {
    if (held->exchange(true)) return;
    {
      std::ofstream marker(folder / "held.part");
      marker << "held after a batch\n";
    }
    std::error_code error;
    std::filesystem::rename(folder / "held.part", folder / "held", error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!std::filesystem::exists(folder / "release", error) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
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
  std::signal(SIGPIPE, SIG_IGN);
  // The signals that end the window in order end the bridge in order too:
  // blocked before any thread exists (every thread inherits the mask, and
  // children get an empty one at spawn), they wait on a descriptor that the
  // input loop watches beside the input.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal_number);
  const int signals_fd = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_fd < 0 || ::pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) {
    std::perror("torvane-bridge");
    return 1;
  }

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
    lines->event("run-update", out.take());
  });
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }
  if (const char* hold = std::getenv("TORVANE_BRIDGE_HOLD_PRUNE"); hold && *hold) {
    hold_first_prune(*engine->storage, hold);
  }
  auto state = std::make_shared<app::ManagedState>();
  state->manage(engine->runner,
                [save_path](const app::SaveDialogOptions&) -> Result<std::optional<std::string>> {
                  return save_path;
                },
                [lines](const app::ProjectGit& changed) {
                  json::Writer out;
                  out.begin_object();
                  out.key("event");
                  out.string(app::kProjectGitEvent);
                  out.key("payload");
                  out.raw(app::project_git_json(changed));
                  out.end_object();
                  lines->event(app::kProjectGitEvent, out.take());
                });
  app::Dispatcher dispatcher(state);

  auto answer = [&](std::string id_json, std::string command, std::string args) {
    Result<std::string> reply;
    try {
      reply = dispatcher.invoke(command, args);
    } catch (const std::bad_alloc&) {
      reply = fail(app::kOutOfMemory);
    } catch (const std::exception& error) {
      reply = fail(error.what());
    }
    try {
      lines->reply(reply_line(id_json, reply));
    } catch (const std::bad_alloc&) {
      // The reply cannot be built: answer without its value.
      lines->reply(reply_line(id_json, fail(app::kOutOfMemory)));
    }
  };

  {
    support::ThreadPool workers(
        {.min_threads = 4, .max_threads = support::kCommandThreads});
    LineReader reader(0, signals_fd, app::kMaxMessageBytes);
    while (auto line = reader.next()) {
      try {
        if (line->too_long) {
          lines->reply(reply_line(readable_id(line->text), fail(app::kMessageTooLarge)));
          continue;
        }
        if (line->text.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = json::parse(line->text);
        const json::Value* command = message ? message->find("command") : nullptr;
        if (!message || !message->is_object() || command == nullptr || !command->is_string()) {
          lines->reply(reply_line(
              readable_id(line->text),
              fail(message ? std::string("expected {\"id\", \"command\", \"args\"}")
                           : message.error())));
          continue;
        }
        const json::Value* id = message->find("id");
        std::string id_json = id ? json::to_text(*id) : "null";
        const json::Value* args = message->find("args");
        std::string args_json = args ? json::to_text(*args) : "{}";
        std::string name = command->text();
        // The dispatcher reads the arguments again; these need not wait.
        *message = json::Value();
        line.reset();
        if (dispatcher.route(name) == app::Route::kWorker) {
          auto posted = workers.post(
              [&answer, id_json, name, args_json] { answer(id_json, name, args_json); });
          if (!posted) lines->reply(reply_line(id_json, pass_on(posted)));
        } else {
          answer(std::move(id_json), std::move(name), std::move(args_json));
        }
      } catch (const std::bad_alloc&) {
        // This line could not be held or read; the next one may well be.
        try {
          lines->reply(reply_line(line ? readable_id(line->text) : "null", fail(app::kOutOfMemory)));
        } catch (const std::bad_alloc&) {
        }
      }
    }
  }  // the pool finishes the commands under way

  state->stop_following();
  engine->runner->shutdown();
  // As the app's normal exit: the database file alone then holds everything.
  engine->storage->close();
  lines->finish();
  std::fflush(nullptr);
  std::_Exit(0);
}
