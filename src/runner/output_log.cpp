/*
 * Keeps a run's bounded output: OutputTail skips its dropped front and compacts lazily, and
 * EventWindow drops the oldest events.
 */
#include "runner/output_log.hpp"

namespace torvane::runner {

bool OutputTail::append(std::string_view chunk) {
  buffer_.append(chunk);
  appended_ += chunk.size();
  end_ += chunk.size();
  return trim();
}

bool OutputTail::trim() {
  const std::size_t visible = buffer_.size() - start_;
  if (visible <= kOutputLimit) return false;
  std::size_t cut = buffer_.size() - kOutputLimit;
  while (cut < buffer_.size() && (static_cast<unsigned char>(buffer_[cut]) & 0xC0) == 0x80) ++cut;
  start_ = cut;
  // Compacts only once the skipped front is as large as the window, that is after 1 MiB of drops,
  // not on every append.
  if (start_ >= kOutputLimit) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

EventWindow::EventWindow(const std::deque<models::OutputEvent>& events) {
  for (const auto& event : events) text_bytes += event.text.size();
}

void EventWindow::add(std::deque<models::OutputEvent>& events, models::OutputEvent event) {
  text_bytes += event.text.size();
  events.push_back(std::move(event));
  while (!events.empty() && (events.size() > kEventLimit || text_bytes > kEventTextLimit)) {
    text_bytes -= events.front().text.size();
    events.pop_front();
  }
}

}  // namespace torvane::runner
