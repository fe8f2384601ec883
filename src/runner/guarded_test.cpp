#include "runner/guarded.hpp"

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
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_TRUE(value.lock_unless_poisoned());
}

}  // namespace
}  // namespace torvane::runner
