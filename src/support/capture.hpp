// Run a program to completion and collect its standard output: the form in
// which the probes (git, ps, lsof, the login shell) call outside programs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace torvane::support {

struct Captured {
  std::string output;  // the whole standard output
  ExitStatus status;
};

struct CaptureOptions {
  std::optional<std::string> cwd;
  // Set on top of the application's environment, in order.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  bool new_session = false;
  // Absent: wait for as long as the program runs. When the limit passes the
  // program is killed (SIGKILL to it alone) and reaped, and the capture fails;
  // the pipe is not read to its end, since a grandchild may still hold it.
  std::optional<std::chrono::milliseconds> limit;
  // The program leads a process group of its own, and the limit kills the
  // whole group, so helpers it started do not outlive the capture.
  bool own_group = false;
};

// Finds `program` through the absolute entries of the application's PATH
// (find_program); stdin is /dev/null and
// standard error is discarded. Fails (nullopt) when the program cannot be
// started, reading or waiting fails, or the limit passes.
std::optional<Captured> capture(const std::string& program, const std::vector<std::string>& args,
                                const CaptureOptions& options = {});

}  // namespace torvane::support
