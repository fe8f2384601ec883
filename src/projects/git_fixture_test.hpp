// Test fixture support: git repositories made by the tests, with the user's
// and the system's git configuration shut out (the probes read the process
// environment, so it is set for the whole test process).
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "projects/shell_quote.hpp"

namespace torvane::projects::testing {

inline void isolate_git_configuration() {
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

// Runs `git <arguments>` in `folder`; `arguments` is shell text.
inline void run_git(const std::string& folder, const std::string& arguments) {
  isolate_git_configuration();
  const std::string command = "git -C " + shell_quote(folder) +
                              " -c user.name=Test -c user.email=test@example.invalid -c init.defaultBranch=main " +
                              arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace torvane::projects::testing
