#include "execution/failure.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/text.hpp"

namespace torvane::execution {
namespace {

struct Cause {
  std::string_view category;
  std::string_view label;
  std::string_view next_step;
};

constexpr Cause kMissingExecutable = {"missing_executable", "Executable not found",
                                      "Install the required tool and check PATH."};

// The line feed ends a line and takes a carriage return just before it along.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (visit(line)) return;
    if (feed == std::string_view::npos) return;
    start = feed + 1;
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// dash, Debian's /bin/sh, words a missing command "<shell>: <line>: <name>:
// not found" ("sh: 1: eslint: not found"), where bash says "command not
// found". The shell must be a word ending in "sh" (sh, dash, /bin/sh) so
// that ordinary "...: not found" messages do not pass for it.
bool is_shell_not_found(std::string_view line) {
  constexpr std::string_view kEnd = ": not found";
  if (!line.ends_with(kEnd)) return false;
  std::string_view rest = line.substr(0, line.size() - kEnd.size());
  const std::size_t name_at = rest.rfind(": ");
  if (name_at == std::string_view::npos || name_at + 2 == rest.size()) return false;
  rest = rest.substr(0, name_at);
  const std::size_t number_at = rest.rfind(": ");
  if (number_at == std::string_view::npos || !all_digits(rest.substr(number_at + 2))) {
    return false;
  }
  rest = rest.substr(0, number_at);
  const std::size_t blank = rest.find_last_of(" \t");
  const std::string_view shell = blank == std::string_view::npos ? rest : rest.substr(blank + 1);
  return shell.ends_with("sh") &&
         std::ranges::all_of(shell, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
                  c == '_' || c == '-';
         });
}

// ssh's refusal of every method it tried: "Permission denied (publickey)."
// or "(publickey,password)", in the server's order. Without this shape the
// first row would call a rejected key a file-permission problem; a list of
// other words ("(os error 13)") still is one.
bool is_ssh_refusal(std::string_view line) {
  constexpr std::string_view kStart = "permission denied (";
  constexpr std::string_view kMethods[] = {"publickey",       "password",       "keyboard-interactive",
                                           "hostbased",       "gssapi-with-mic", "gssapi-keyex"};
  for (std::size_t at = line.find(kStart); at != std::string_view::npos;
       at = line.find(kStart, at + 1)) {
    std::string_view rest = line.substr(at + kStart.size());
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return false;
    std::string_view list = rest.substr(0, close);
    bool known = true;
    while (known) {
      const std::size_t comma = list.find(',');
      const std::string_view method = list.substr(0, comma);
      known = std::ranges::find(kMethods, method) != std::end(kMethods);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    if (known) return true;
  }
  return false;
}

struct Pattern {
  std::string_view text;  // searched in the lower-cased output
  Cause cause;
  // Set for a pattern that is a shape of a whole lower-cased line instead.
  bool (*line_shape)(std::string_view line) = nullptr;

  bool in_line(std::string_view lowered_line) const {
    return line_shape != nullptr ? line_shape(lowered_line)
                                 : lowered_line.find(text) != std::string_view::npos;
  }
  bool in_output(std::string_view lowered) const {
    if (line_shape == nullptr) return lowered.find(text) != std::string_view::npos;
    bool found = false;
    for_each_line(lowered, [&](std::string_view line) {
      found = line_shape(line);
      return found;
    });
    return found;
  }
};

constexpr Cause kRejected = {"authentication", "Authentication was rejected",
                             "Check the provider's login context and permissions."};

constexpr Cause kUnresolvedModule = {"missing_dependency", "Module could not be resolved",
                                     "Check dependency installation and the referenced module path."};

// Tested in this order; the first that occurs anywhere decides, so a more
// telling cause must stand above a more generic one: ssh's refusals of a key
// or of the host's key come before the file-permission row their wording
// would otherwise fall to.
constexpr std::array<Pattern, 15> kPatterns = {{
    {"", kRejected, is_ssh_refusal},
    {"host key verification failed", kRejected},
    {"permission denied",
     {"permission_denied", "Permission denied", "Check filesystem or executable permissions."}},
    {"command not found", kMissingExecutable},
    {"", kMissingExecutable, is_shell_not_found},
    {"could not resolve host",
     {"network", "Host lookup failed", "Check the hostname and network connection."}},
    {"connection refused",
     {"network", "Connection refused", "Check that the target service is available."}},
    {"unauthorized", kRejected},
    {"authentication failed",
     {"authentication", "Authentication failed", "Refresh provider authentication."}},
    {"error[e",
     {"compilation", "Rust compiler diagnostic",
      "Open the first compiler diagnostic and inspect the referenced file."}},
    {"error ts",
     {"compilation", "TypeScript compiler diagnostic",
      "Inspect the referenced TypeScript diagnostic."}},
    {"test result: failed",
     {"test", "Tests reported failure", "Inspect the failing test and its assertion."}},
    // CommonJS's require, Node's ES-module loader (ERR_MODULE_NOT_FOUND for
    // a package) and Python's import.
    {"cannot find module", kUnresolvedModule},
    {"cannot find package", kUnresolvedModule},
    {"no module named", kUnresolvedModule},
}};

// A shell's status for a command it could not find, whatever the wording.
constexpr std::int32_t kCommandNotFoundStatus = 127;

constexpr std::size_t kEvidenceScalars = 1000;

struct StatusRow {
  models::RunStatus status;
  std::string_view category;
  std::string_view summary;
  std::string_view next_step;
};

constexpr std::array<StatusRow, 3> kStatusRows = {{
    {models::RunStatus::kInterrupted, "unexpected_termination",
     "Execution was interrupted; completion could not be confirmed.",
     "Check external processes and side effects before retrying."},
    {models::RunStatus::kTimedOut, "timeout", "Execution exceeded its configured timeout.",
     "Inspect partial output before increasing the timeout or retrying."},
    {models::RunStatus::kCancelled, "user_cancellation", "Execution was cancelled.",
     "Check partial side effects and backups before retrying."},
}};

constexpr StatusRow kUnknown = {
    models::RunStatus::kFailed, "unknown",
    "Execution failed. The exact cause could not be determined from the available output.",
    "Inspect output and exit status; verify side effects before retrying."};

std::string optional_number(const std::optional<std::int32_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

std::string exit_evidence(const models::Run& run) {
  return fmt::format("Exit code: {}; signal: {}", optional_number(run.exit_code),
                     optional_number(run.details.signal));
}

models::Failure from_status(const StatusRow& row, const models::Run& run) {
  return {std::string(row.category), std::string(row.summary), exit_evidence(run),
          std::string(row.next_step)};
}

// The first line whose own lower-cased form holds the pattern, as written.
std::string evidence(std::string_view output, const Pattern& pattern) {
  std::string found;
  for_each_line(output, [&](std::string_view line) {
    if (!pattern.in_line(support::to_lower(line))) return false;
    found = support::prefix_scalars(line, kEvidenceScalars);
    return true;
  });
  return found;
}

models::Failure from_cause(const Cause& cause, std::string evidence) {
  return {std::string(cause.category), fmt::format("Likely cause: {}", cause.label),
          std::move(evidence), std::string(cause.next_step)};
}

}  // namespace

models::Failure failure(const models::Run& run) {
  if (run.status == models::RunStatus::kFailed) {
    const std::string lowered = support::to_lower(run.output);
    for (const Pattern& pattern : kPatterns) {
      if (!pattern.in_output(lowered)) continue;
      return from_cause(pattern.cause, evidence(run.output, pattern));
    }
    if (run.exit_code == kCommandNotFoundStatus) {
      return from_cause(kMissingExecutable, exit_evidence(run));
    }
    return from_status(kUnknown, run);
  }
  for (const StatusRow& row : kStatusRows) {
    if (run.status == row.status) return from_status(row, run);
  }
  return from_status(kUnknown, run);
}

}  // namespace torvane::execution
