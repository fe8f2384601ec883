// Events on their way to a slower reader (the page, the headless bridge's
// output). Any thread pushes without waiting for the reader; one drainer
// takes them in order. The queue holds at most `capacity` droppable events:
// when the reader falls that far behind, the oldest of them are dropped.
// That is safe because the page does not rely on getting every run-update:
// each places what it carries of a run's output by stream offset and event
// index, and where one does not join on to what the page holds (one was
// dropped) the page marks the run's output as not held and loads the run
// again; its status and figures come whole in every update. Kept entries
// (replies the reader must get) are never dropped and do not count.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::support {

struct QueuedEvent {
  std::string name;
  std::string json;
  bool kept = false;
};

enum class Delivery { kDroppable, kKept };

class EventQueue {
 public:
  // `wake` is called, outside the lock, when events wait and no drain has
  // been asked for since the drainer last stopped pulling.
  EventQueue(std::size_t capacity, std::function<void()> wake);

  void push(std::string_view name, std::string json, Delivery delivery = Delivery::kDroppable);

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
  std::size_t droppable_ = 0;       // guarded by mutex_: events_ not kept
  bool wake_pending_ = false;       // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
};

}  // namespace torvane::support
