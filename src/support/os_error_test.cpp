/*
 * Checks the message shape against fixed errno values, expecting the system's description followed
 * by the number in parentheses.
 */
#include "support/os_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace torvane::support {
namespace {

TEST(OsError, NamesTheSystemDescriptionAndNumber) {
  EXPECT_EQ(os_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(EACCES), "Permission denied (os error 13)");
}

TEST(OsError, LastErrorReadsErrno) {
  errno = ENOTDIR;
  EXPECT_EQ(last_os_error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace torvane::support
