/*
 * Implements EventQueue as a mutex-guarded deque. push drops the oldest droppable event once
 * capacity of them are held. A wake_pending_ flag makes wake fire once per drain cycle, until
 * next() finds the queue empty or pause() is called.
 */
#include "support/event_queue.hpp"

#include <algorithm>
#include <utility>

namespace torvane::support {

// A capacity of 0 becomes 1, so a droppable event always fits.
EventQueue::EventQueue(std::size_t capacity, std::function<void()> wake)
    : capacity_(capacity == 0 ? 1 : capacity), wake_(std::move(wake)) {}

void EventQueue::push(std::string_view name, std::string json, Delivery delivery) {
  bool wake = false;
  const bool kept = delivery == Delivery::kKept;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (!kept && droppable_ >= capacity_) {
      // The find cannot miss: droppable_ >= capacity_ >= 1, so at least one event that is not kept
      // is held.
      events_.erase(std::ranges::find(events_, false, &QueuedEvent::kept));
      --droppable_;
    }
    events_.push_back(QueuedEvent{std::string(name), std::move(json), kept});
    if (!kept) ++droppable_;
    // Only the push that sets the flag wakes. The call happens after the lock is released, so the
    // callback may drain without deadlocking.
    if (!wake_pending_) wake_pending_ = wake = true;
  }
  if (wake && wake_) wake_();
}

std::optional<QueuedEvent> EventQueue::next() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) {
    wake_pending_ = false;
    return std::nullopt;
  }
  QueuedEvent event = std::move(events_.front());
  events_.pop_front();
  if (!event.kept) --droppable_;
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
  droppable_ = 0;
}

}  // namespace torvane::support
