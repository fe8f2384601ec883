// Events on their way to the page. Any thread pushes without waiting for the
// page; the main thread drains. The queue holds at most `capacity` events:
// when the page falls that far behind, the oldest are dropped (a run-update
// carries the whole run, so a later one supersedes it).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::shell {

struct QueuedEvent {
  std::string name;
  std::string json;
};

class EventQueue {
 public:
  // `wake` is called, outside the lock, when events wait and no drain has
  // been asked for since the drainer last stopped pulling.
  EventQueue(std::size_t capacity, std::function<void()> wake);

  void push(std::string_view name, std::string json);

  // Drain side. next() gives the oldest event; when none is left it also
  // re-arms the wake-up. A drainer that stops with events left calls pause().
  std::optional<QueuedEvent> next();
  void pause();

  // Drops everything queued and refuses further events.
  void close();

 private:
  const std::size_t capacity_;
  const std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<QueuedEvent> events_;  // guarded by mutex_
  bool wake_pending_ = false;       // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
};

}  // namespace torvane::shell
