/*
 * A bounded event queue whose wake-ups are coalesced. push drops the oldest event when the queue
 * is full and calls wake only when no wake is pending. next re-arms the wake once the queue is
 * empty, pause re-arms it for a drainer that stops early, and close clears the queue and refuses
 * further events.
 */
#include "shell/event_queue.hpp"

#include <utility>

namespace torvane::shell {

EventQueue::EventQueue(std::size_t capacity, std::function<void()> wake)
    : capacity_(capacity == 0 ? 1 : capacity), wake_(std::move(wake)) {}

void EventQueue::push(std::string_view name, std::string json) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Example: with capacity 128, the 129th push removes the oldest before appending.
    if (events_.size() >= capacity_) events_.pop_front();
    events_.push_back(QueuedEvent{std::string(name), std::move(json)});
    if (!wake_pending_) wake_pending_ = wake = true;
  }
  // Called outside the lock, so a wake that reaches back into the queue does not block on this
  // mutex.
  if (wake && wake_) wake_();
}

std::optional<QueuedEvent> EventQueue::next() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) {
    // The queue is empty, so the next push must wake the drainer again.
    wake_pending_ = false;
    return std::nullopt;
  }
  QueuedEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void EventQueue::pause() {
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
}

void EventQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  events_.clear();
}

}  // namespace torvane::shell
