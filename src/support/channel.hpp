// A small bounded channel with close, for plain threads.
//
// Any number of senders (copies of one Sender) and one Receiver. A send waits
// while the channel is full and fails once the receiver is gone or closed; a
// receive returns the held values in order and reports "closed" only after
// the last sender is gone AND every held value was taken: closing never drops
// what the channel holds.
//
// A channel may be given a Wakeup (an eventfd) that it signals whenever a
// value arrives in an empty channel or the channel closes, so one thread can
// wait in poll(2) on several channels and descriptors at once.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "support/unique_fd.hpp"

namespace torvane::support {

// An eventfd used as a level-triggered "look again" flag for poll loops.
class Wakeup {
 public:
  Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  int fd() const { return fd_.get(); }
  // Never blocks: the counter saturating is harmless, the flag stays set.
  void notify() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
  }
  void clear() const {
    std::uint64_t value = 0;
    [[maybe_unused]] auto got = ::read(fd_.get(), &value, sizeof value);
  }

 private:
  UniqueFd fd_;
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;  // a value arrived, or the last sender left
  std::condition_variable writable;  // room appeared, or the receiver left
  std::deque<T> values;
  std::size_t capacity = 1;
  std::size_t senders = 0;
  bool receiving = true;  // false once the receiver is closed or dropped
  std::shared_ptr<Wakeup> wakeup;

  void wake() {
    if (wakeup) wakeup->notify();
  }
};

}  // namespace detail

// What a receive without waiting found.
enum class Receive { kValue, kEmpty, kClosed };

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Waits for room; false (the value dropped) when nobody receives any more.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] {
      return !state_->receiving || state_->values.size() < state_->capacity;
    });
    if (!state_->receiving) return false;
    const bool was_empty = state_->values.empty();
    state_->values.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    if (was_empty) state_->wake();
    return true;
  }

  // Leaves the channel; the last sender to leave closes it for the receiver.
  void reset() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) {
      state_->readable.notify_all();
      state_->wake();
    }
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the oldest value without waiting.
  Receive try_receive(T& out) {
    std::unique_lock lock(state_->mutex);
    return take(lock, out);
  }

  // Waits for a value; nullopt once the channel is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->values.empty() || state_->senders == 0; });
    T value;
    if (take(lock, value) == Receive::kValue) return value;
    return std::nullopt;
  }

  // Waits until the deadline at most; kEmpty when it passed first.
  template <typename Clock, typename Duration>
  Receive receive_until(std::chrono::time_point<Clock, Duration> deadline, T& out) {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_until(
        lock, deadline, [&] { return !state_->values.empty() || state_->senders == 0; });
    return take(lock, out);
  }

  // True when a receive would not wait: a value is held or the channel closed.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return !state_->values.empty() || state_->senders == 0;
  }

  // The Wakeup the channel signals, if it was given one.
  const std::shared_ptr<Wakeup>& wakeup() const { return state_->wakeup; }

  // Stops receiving: waiting and later senders fail. Held values stay until
  // this receiver is dropped.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiving = false;
    }
    state_->writable.notify_all();
  }

 private:
  Receive take(std::unique_lock<std::mutex>& lock, T& out) {
    if (state_->values.empty()) return state_->senders == 0 ? Receive::kClosed : Receive::kEmpty;
    out = std::move(state_->values.front());
    state_->values.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return Receive::kValue;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity,
                                               std::shared_ptr<Wakeup> wakeup = nullptr) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  state->wakeup = std::move(wakeup);
  Sender<T> sender(state);
  Receiver<T> receiver(std::move(state));
  return {std::move(sender), std::move(receiver)};
}

}  // namespace torvane::support
