// The bounded log of a live run: the newest 1 MiB of its output and its
// newest output events.
//
// The tail never copies the whole megabyte per chunk: the dropped front is
// only skipped over, and the buffer is compacted once the skipped bytes reach
// the size of the window itself, so each appended byte is moved at most a
// bounded number of times. The visible text always starts on a character
// boundary (a byte that is not a UTF-8 continuation byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "models/run.hpp"

namespace torvane::runner {

inline constexpr std::size_t kOutputLimit = 1048576;

// The pipe a chunk was read from; an output event's stream is its name.
enum class OutputStream { kStdout, kStderr };
inline constexpr std::string_view stream_name(OutputStream stream) {
  return stream == OutputStream::kStderr ? "stderr" : "stdout";
}

inline constexpr std::size_t kEventLimit = 1000;
inline constexpr std::size_t kEventTextLimit = 131072;

class OutputTail {
 public:
  OutputTail() = default;
  explicit OutputTail(std::string initial) : buffer_(std::move(initial)), end_(buffer_.size()) {
    trim();
  }

  // Appends; true when older text had to be dropped.
  bool append(std::string_view chunk);
  std::string_view text() const { return std::string_view(buffer_).substr(start_); }
  bool empty() const { return start_ == buffer_.size(); }
  // Grows with every append, so a reader can tell cheaply whether the text
  // may have changed since it last looked.
  std::uint64_t appended() const { return appended_; }
  // How many bytes have passed through the tail, the initial text included:
  // the stream offset just behind text(), which therefore starts at
  // end() - text().size(). Pushes to the page are placed by these offsets.
  std::uint64_t end() const { return end_; }

 private:
  bool trim();

  std::string buffer_;
  std::size_t start_ = 0;
  std::uint64_t appended_ = 0;
  std::uint64_t end_ = 0;
};

// The events of a run, kept to kEventLimit events and kEventTextLimit bytes of
// text, the oldest dropped first. `text_bytes` is their text size, kept up to
// date so no append has to add the sizes up again.
struct EventWindow {
  std::size_t text_bytes = 0;

  explicit EventWindow(const std::deque<models::OutputEvent>& events);
  void add(std::deque<models::OutputEvent>& events, models::OutputEvent event);
};

}  // namespace torvane::runner
