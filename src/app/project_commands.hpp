// The bodies of the page's project commands: detection and scans of folders,
// suggestions, saving (with the rules a stored project must meet), removal,
// the history retention and the git refresh of every project.
//
// Each body returns its record (or nothing) or the message the page shows;
// the dispatcher writes the value as JSON. Every body blocks its thread.
//
// No lock of the Runner is taken here: every project write (a save, a
// deletion, the write-back of a refreshed project) goes through the Runner,
// which orders it against launches.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git_memory.hpp"
#include "git/git.hpp"
#include "git/head_subject.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "runner/runner.hpp"
#include "support/result.hpp"

namespace torvane::app {

inline constexpr std::string_view kProjectNotRegistered = "Project not registered";
inline constexpr std::string_view kNameRequired = "Project name is required.";
// Names the folder: a scan's import or a second window can meet a folder
// registered meanwhile, and the refusal must say which one it was.
inline std::string already_registered(std::string_view folder) {
  return "This directory is already registered: " + std::string(folder);
}
inline constexpr std::string_view kActionIncomplete =
    "Commands need unique IDs, a name, and a command.";
inline constexpr std::string_view kUnknownConfirmationMode = "Unknown action confirmation mode.";
inline constexpr std::string_view kShortcutMalformed =
    "Action shortcuts must be a single letter or number.";
inline constexpr std::string_view kShortcutRepeated =
    "Each project action needs a unique keyboard shortcut.";
inline constexpr std::string_view kDirectoryOutside =
    "Command directories must be inside the project.";
inline constexpr std::string_view kProjectHasLiveRuns =
    "Stop this project's commands before removing it.";
// Far above any real project; the bound keeps one save within reason.
inline constexpr std::size_t kMaxProjectActions = 10000;
inline constexpr std::string_view kTooManyActions =
    "A project holds at most 10000 actions (its commands and suggestions together).";

// The folder as a candidate project; nothing is stored.
Result<models::Project> detect_project(const std::string& path);

// Every project folder of the tree, detected; nothing is stored.
Result<std::vector<models::Project>> scan_projects(const std::string& path);

// Further actions for a stored project; nothing is stored.
Result<std::vector<models::Preset>> suggest_actions(runner::Runner& runner,
                                                    const std::string& project_id);

// Refuses a project of more than kMaxProjectActions actions first. Checks
// the project in a fixed order and answers the first problem; then
// stores it with `path` canonical and every action's `sortOrder` its
// position in its own list, and answers it as stored. Nothing is stored
// after a failure.
Result<models::Project> save_project(runner::Runner& runner, models::Project project);

// Refused while a live run belongs to the project. The test and the
// deletion are one operation of the Runner, so no confirmation can launch a
// run of the project between them. An unknown id is no error; the project's
// stored runs stay.
Result<void> remove_project(runner::Runner& runner, const std::string& project_id);

// Sets the retention when `count` is given (the store's range applies),
// then answers the retention in force.
Result<std::uint64_t> history_retention(runner::Runner& runner,
                                        std::optional<std::uint64_t> count);

// How many projects a refresh probes at once: git is mostly process start
// and small reads, so a few at a time cut the wait without crowding the
// machine (each probe holds one thread of its own, not one of the pools).
inline constexpr std::size_t kProbesAtOnce = 8;

// The git state of each project's folder, in the list's order, with up to
// `at_once` probes running together; `known[i]` serves (and is updated by)
// the probe of `projects[i]` (see git::inspect). `known` holds one entry
// per project.
std::vector<models::GitInfo> probe_projects(const std::vector<models::Project>& projects,
                                            std::vector<git::HeadSubject>& known,
                                            std::size_t at_once);

// Runs work(0) ... work(count - 1), up to `at_once` of them together, each
// on a thread of its own; returns once all have ended.
void run_at_once(std::size_t count, std::size_t at_once, const std::function<void(std::size_t)>& work);

// Which projects a refresh probes: kAll probes every one (an explicit
// Refresh); kChanged only those whose folder may have changed since its last
// full probe (the automatic refresh: see git::ChangeWatch), the others keep
// the state that probe read, and no git starts for them.
enum class RefreshMode { kAll, kChanged };

// Probes git for the stored projects `mode` names (without any lock,
// several at once, each probe limited to `limit`, with what `memory` kept
// from the refresh before, which it then keeps from this one), then, as one
// update of the Runner, re-reads the projects as stored now and for each
// skips it when it is gone, new or now names another folder, when its probe
// failed or ran out of time (its last known state stays), or when its git
// state did not change; otherwise replaces only its `git` and stores it. A
// store failure stops the refresh (projects already handled keep their new
// git state). Answers a snapshot as the page takes it (runs as summaries).
// Callers that must not overlap refreshes serialise them (the dispatcher
// does).
Result<runner::SnapshotSummary> refresh_projects(runner::Runner& runner, GitMemory& memory,
                                                 RefreshMode mode = RefreshMode::kAll,
                                                 std::chrono::milliseconds limit = git::kProbeLimit);

// A project's git state as a refresh stored it.
struct ProjectGit {
  std::string project_id;
  models::GitInfo git;
};

// The automatic refresh of the projects in `folders` alone (the others are
// neither probed nor changed), as refresh_projects makes it; answers the
// projects whose stored git state it changed. Callers serialise it with the
// other refreshes.
Result<std::vector<ProjectGit>> refresh_folders(runner::Runner& runner, GitMemory& memory,
                                                const std::vector<std::string>& folders,
                                                std::chrono::milliseconds limit = git::kProbeLimit);

}  // namespace torvane::app
