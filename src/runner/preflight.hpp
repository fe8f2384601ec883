// The preflight work of a preparation and of a confirmation: the file, tool
// and git probes that must not hold an asynchronous worker.
//
// The work runs in the calling thread (every caller is already a worker of
// the blocking kind); an exception leaving it becomes the job's error text,
// as a failed task would, instead of crossing the caller's top.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/secrets.hpp"
#include "support/result.hpp"

namespace torvane::runner {

struct PreflightOutcome {
  std::vector<models::PreflightCheck> checks;
  std::optional<std::filesystem::path> cwd;  // none when it did not resolve
  models::GitInfo git;                       // empty when cwd is none
};

// The checks, the working directory (its error is dropped: the directory
// check reports it) and the git state of that directory.
PreflightOutcome preflight(const models::Project& project, const models::Preset& preset,
                           std::string_view search_path);

// Every check's explanation and the subject of its id ("file:" + path and
// the like) redacted with `secrets`.
void redact_checks(std::vector<models::PreflightCheck>& checks, const Secrets& secrets);

// `work()`, or the text "Preflight job failed: WHAT" when it threw.
template <typename Work>
auto run_preflight_job(Work work) -> Result<decltype(work())> {
  try {
    return work();
  } catch (const std::exception& error) {
    return fail(std::string("Preflight job failed: ") + error.what());
  } catch (...) {
    return fail("Preflight job failed");
  }
}

}  // namespace torvane::runner
