/*
 * Tests when a Guarded lock becomes poisoned: only by an exception still unwinding when its Lock
 * is released, and not by a bad_alloc caught inside with().
 */
#include "runner/guarded.hpp"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace torvane::runner {
namespace {

TEST(Guarded, AHolderThatThrowsPoisonsTheLockForGood) {
  Guarded<int> value(1);
  {
    auto lock = value.lock();
    ASSERT_TRUE(lock);
    **lock = 2;
  }
  EXPECT_FALSE(value.poisoned());
  try {
    auto lock = value.lock();
    **lock = 3;
    // Thrown while the lock is held and caught outside its scope, so the Lock's destructor runs
    // during unwinding and marks the poison.
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  auto again = value.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(value.lock_unless_poisoned());
}

TEST(Guarded, AnExceptionCaughtWhileTheLockIsHeldDoesNotPoisonIt) {
  Guarded<int> value(1);
  {
    auto lock = value.lock();
    // Caught before the Lock goes out of scope, so at release the uncaught-exception count is back
    // to its value at locking.
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_TRUE(value.lock_unless_poisoned());
}

// The out-of-memory rule: running out of memory under the lock fails only
// that call; any other exception poisons the lock as a plain holder's does.
TEST(Guarded, RunningOutOfMemoryInsideWithFailsOnlyThatCall) {
  Guarded<int> value(1);
  const auto out_of_memory = value.with([](int&) -> Result<int> { throw std::bad_alloc(); });
  EXPECT_EQ(out_of_memory, fail(support::kOutOfMemory));
  EXPECT_FALSE(value.poisoned());
  EXPECT_EQ(value.with([](int& held) -> Result<int> { return ++held; }), 2);

  // The logic_error escapes with() and unwinds past its Lock, so it poisons the lock like any
  // holder's exception.
  EXPECT_THROW((void)value.with([](int&) -> Result<int> { throw std::logic_error("broken"); }), std::logic_error);
  EXPECT_TRUE(value.poisoned());
  EXPECT_EQ(value.with([](int& held) -> Result<int> { return held; }), fail(kPoisonedLock));
}

}  // namespace
}  // namespace torvane::runner
