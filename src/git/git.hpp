// Git probes: hardened git commands whose failures become empty values.
// All block the calling thread until git has exited, or until the probe's
// deadline, when the git still running is killed with its process group: a
// repository can make git wait for ever (a FIFO as .git/HEAD).
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "git/change_watch.hpp"
#include "git/head_subject.hpp"
#include "models/project.hpp"

namespace torvane::git {

// How long the git processes of one folder's probe may take together: on a
// loaded machine or a large repository they take seconds, so the bound is
// generous.
inline constexpr std::chrono::milliseconds kProbeLimit{10000};

using Deadline = std::chrono::steady_clock::time_point;

// Runs one hardened git command in `cwd`; its trimmed standard output, or ""
// when git failed to start, exited unsuccessfully or was still running at
// `deadline` (kProbeLimit from now when not given).
std::string git(const std::string& cwd, std::initializer_list<std::string_view> args,
                Deadline deadline);
std::string git(const std::string& cwd, std::initializer_list<std::string_view> args);

// The git state of a folder; never fails. A probe that runs out of `limit`
// answers as for a folder where git fails: the empty GitInfo.
models::GitInfo inspect(const std::string& path, std::chrono::milliseconds limit = kProbeLimit);

// The same state, reusing the subject in `known` (what an earlier call read
// in the same folder) where it provably still holds, and leaving there what
// this call read for the next one. The answer is what inspect without
// `known` gives.
models::GitInfo inspect(const std::string& path, HeadSubject& known,
                        std::chrono::milliseconds limit = kProbeLimit);

// One inspection as a refresh makes it: the state, or none where it is not
// known (the probe ran out of time, or git could not be started), and what
// the probe read that a ChangeWatch needs.
struct Inspection {
  std::optional<models::GitInfo> info;
  ProbeSources sources;
  // The repository has a remote named origin, whatever its address (what
  // `remote get-url origin` prints is not empty). The GitInfo keeps only a
  // web address, which an origin that is a local path or an SSH address has
  // not.
  bool origin = false;
};

// inspect with `known`, telling a failure apart from an empty state. A
// folder that does not exist gets the empty state (it is a definite answer,
// not a failure), and so does one git says is in no repository; where
// nothing on the way up looks like a repository, that question is asked
// first and alone. With `watch`, the working tree the watch armed for this
// folder is listed (what git ignores there) between the configuration
// listing and the status, so that its folders are watched before the status
// reads them.
Inspection inspect_for_refresh(const std::string& path, HeadSubject& known,
                               std::chrono::milliseconds limit = kProbeLimit,
                               ChangeWatch* watch = nullptr);

// What inspect gives, with whether the repository has an origin at all (see
// Inspection::origin): what the preflight check of a run reports.
struct State {
  models::GitInfo info;
  bool origin = false;
};
State inspect_state(const std::string& path, std::chrono::milliseconds limit = kProbeLimit);

// The remote as a credential-free http or https URL, or "".
std::string safe_remote(std::string_view remote);

}  // namespace torvane::git
