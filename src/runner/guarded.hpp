// A value behind a mutex that remembers a failed holder.
//
// When an exception leaves a scope while its Lock is held, the value may be
// half-changed; the lock is then marked poisoned for good and every later
// `lock()` answers kPoisonedLock instead of handing the value out.
// `lock_unless_poisoned()` serves the callers that must quietly do nothing
// in that case (output append, supervision, shutdown). `with()` keeps the
// out-of-memory rule of support/out_of_memory.hpp: running out of memory
// inside it fails only that call and leaves the lock usable.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "support/out_of_memory.hpp"
#include "support/result.hpp"

namespace torvane::runner {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    ~Lock() { unlock(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Releases early; a poisoning exception in flight still marks the lock.
    void unlock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      lock_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Result<Lock> lock() {
    Lock held(*this);
    if (poisoned_) return fail(kPoisonedLock);
    return Result<Lock>(std::move(held));
  }

  // `work(value)` under the lock; it answers a Result. kPoisonedLock when
  // poisoned; std::bad_alloc thrown inside answers support::kOutOfMemory and
  // poisons nothing; anything else thrown poisons the lock as always.
  template <typename Work>
  auto with(Work&& work) -> decltype(work(std::declval<T&>())) {
    auto held = lock();
    if (!held) return fail(kPoisonedLock);
    try {
      return work(**held);
    } catch (const std::bad_alloc&) {
      return fail(support::kOutOfMemory);
    }
  }

  std::optional<Lock> lock_unless_poisoned() {
    Lock held(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Lock>(std::move(held));
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_;
};

}  // namespace torvane::runner
