// The platform's ways of handing a folder or an address to the user's own
// programs: a terminal, the code editor, the system opener. One file per
// platform implements them (opener_linux.cpp).
//
// Programs are started by argument vector, found through the application's
// own PATH, never through a shell. No started program outlives its owner
// unreaped: one that is still running when its call returns is waited for by
// a thread of its own, which reaps exactly that child.
#pragma once

#include <string>

#include "support/result.hpp"

namespace torvane::app {

// How a program that opens a folder answered.
enum class OpenOutcome {
  kOpened,         // it succeeded, or is still showing its window
  kReturnedError,  // it ended with a failure status or a signal
};

// Opens `folder` in a terminal window, or in the code editor, and waits for
// the program's answer. The error is the system's text when the program
// cannot be started.
Result<OpenOutcome> open_in_terminal(const std::string& folder);
Result<OpenOutcome> open_in_editor(const std::string& folder);

// Hands `address` to the system opener without waiting for it. The error is
// the system's text when the opener cannot be started.
Result<void> open_address(const std::string& address);

}  // namespace torvane::app
