#include "execution/failure.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/text.hpp"

namespace torvane::execution {
namespace {

struct Pattern {
  std::string_view text;  // searched in the lower-cased output
  std::string_view category;
  std::string_view label;
  std::string_view next_step;
};

// Tested in this order; the first that occurs anywhere decides, so a more
// telling cause must stand above a more generic one.
constexpr std::array<Pattern, 10> kPatterns = {{
    {"permission denied", "permission_denied", "Permission denied",
     "Check filesystem or executable permissions."},
    {"command not found", "missing_executable", "Executable not found",
     "Install the required tool and check PATH."},
    {"could not resolve host", "network", "Host lookup failed",
     "Check the hostname and network connection."},
    {"connection refused", "network", "Connection refused",
     "Check that the target service is available."},
    {"unauthorized", "authentication", "Authentication was rejected",
     "Check the provider's login context and permissions."},
    {"authentication failed", "authentication", "Authentication failed",
     "Refresh provider authentication."},
    {"error[e", "compilation", "Rust compiler diagnostic",
     "Open the first compiler diagnostic and inspect the referenced file."},
    {"error ts", "compilation", "TypeScript compiler diagnostic",
     "Inspect the referenced TypeScript diagnostic."},
    {"test result: failed", "test", "Tests reported failure",
     "Inspect the failing test and its assertion."},
    {"cannot find module", "missing_dependency", "Module could not be resolved",
     "Check dependency installation and the referenced module path."},
}};

constexpr std::size_t kEvidenceScalars = 1000;

struct StatusRow {
  std::string_view status;
  std::string_view category;
  std::string_view summary;
  std::string_view next_step;
};

constexpr std::array<StatusRow, 3> kStatusRows = {{
    {"interrupted", "unexpected_termination",
     "Execution was interrupted; completion could not be confirmed.",
     "Check external processes and side effects before retrying."},
    {"timed_out", "timeout", "Execution exceeded its configured timeout.",
     "Inspect partial output before increasing the timeout or retrying."},
    {"cancelled", "user_cancellation", "Execution was cancelled.",
     "Check partial side effects and backups before retrying."},
}};

constexpr StatusRow kUnknown = {
    "", "unknown",
    "Execution failed. The exact cause could not be determined from the available output.",
    "Inspect output and exit status; verify side effects before retrying."};

std::string optional_number(const std::optional<std::int32_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

models::Failure from_status(const StatusRow& row, const models::Run& run) {
  return {std::string(row.category), std::string(row.summary),
          fmt::format("Exit code: {}; signal: {}", optional_number(run.exit_code),
                      optional_number(run.details.signal)),
          std::string(row.next_step)};
}

// The first line whose own lower-cased form holds the pattern, as written.
// A line feed ends a line and takes a carriage return just before it along.
std::string evidence(std::string_view output, std::string_view pattern) {
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t feed = output.find('\n', start);
    std::string_view line = output.substr(start, feed == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : feed - start);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (support::to_lower(line).find(pattern) != std::string::npos) {
      return std::string(support::prefix_scalars(line, kEvidenceScalars));
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return {};
}

}  // namespace

models::Failure failure(const models::Run& run) {
  if (run.status == "failed") {
    const std::string lowered = support::to_lower(run.output);
    for (const Pattern& pattern : kPatterns) {
      if (lowered.find(pattern.text) == std::string::npos) continue;
      return {std::string(pattern.category), fmt::format("Likely cause: {}", pattern.label),
              evidence(run.output, pattern.text), std::string(pattern.next_step)};
    }
    return from_status(kUnknown, run);
  }
  for (const StatusRow& row : kStatusRows) {
    if (run.status == row.status) return from_status(row, run);
  }
  return from_status(kUnknown, run);
}

}  // namespace torvane::execution
