// How runs and projects travel to the page, where that is more than a
// record's JSON.
//
// - every project the page is sent (snapshot, refresh_projects,
//   detect_project, scan_projects, save_project) and every action of
//   suggest_actions carries, in each action's object (its `commands` and
//   `suggestions`), two keys after the record's own, which the engine derives
//   by its policy rules and the page only shows: "effectiveRisk" (the risk a
//   run of the action gets, execution::risk) and "protected" (whether its
//   confirmation is the project's name rather than "run",
//   execution::is_protected). They are not part of the stored record: the
//   store writes the record alone, and a reader (save_project's included)
//   skips them as it skips any key it does not know.
//
// - snapshot and refresh_projects answer {projects, runs, harborwick,
//   unreadableProjects} whose runs are summaries: each run's record with
//   `output` and `details.outputEvents` empty, and "outputOmitted": true.
//   unreadableProjects names the stored project rows that could not be read
//   as [{id, reason}] (reason: the reader's message); they are left in the
//   store as they are and missing from `projects`.
// - load_execution {runId} answers the run whole, with "outputTo": the
//   stream offset where its output ends (for a live run, up to what has been
//   pushed, so the next push joins on; when everything retained came after
//   the last push, the whole tail up to its end, which the next push does
//   not follow), or an error for an unknown id.
// - search_executions {query} answers the ids of the listed runs whose output
//   contains the query without regard to case; the page searches the rest of
//   a run's text itself.
// - every "run-update" carries the run's record with `output` holding only the
//   text added since the run's previous push and `details.outputEvents` only
//   the events added since then, plus "outputFrom" and "outputTo", the stream
//   offsets of that text (bytes of the run's output since it was launched).
//   "outputWhole": true when that text is the run's whole retained output
//   (none of it was pushed before: a first push, or a printer that filled the
//   whole tail since the previous push). "outputLinesBefore": the line feeds
//   of the retained output before "outputFrom". "outputSkipped": true when
//   the page was sent less than what was added: more than the 2,000 lines
//   the drawer shows came since the previous push, and only the newest of
//   them travel (runner/push_range.hpp), with at most the newest 50 events
//   (16 KiB of their text); the page then holds the tail's newest part and
//   counts the lines before it. While pushes skip, they go 150 ms apart
//   (about seven a second). Once no push has skipped for a second, the next
//   push carries the whole tail; a finished run held only in part is loaded
//   whole (load_execution). The page
//   joins a push to the output it holds when its own end equals
//   "outputFrom", takes a whole or skipped one as it is, and otherwise asks
//   for the run whole.
// - every "project-git" event carries {projectId, git}: the git state a
//   probe stored for one project between refreshes, after the change watch
//   saw its folder change (app/change_follower.hpp). The page puts it into
//   that project of its list; a project it does not list is left alone.
#pragma once

#include <string>
#include <vector>

#include "models/project.hpp"

#include "app/project_commands.hpp"
#include "runner/runner.hpp"
#include "runner/run_update.hpp"

namespace torvane::app {

std::string update_json(const runner::RunUpdate& update);
std::string snapshot_json(const runner::SnapshotSummary& snapshot);
std::string loaded_json(const runner::LoadedRun& loaded);
std::string project_json(const models::Project& project);
std::string projects_json(const std::vector<models::Project>& projects);
std::string presets_json(const std::vector<models::Preset>& presets);

inline constexpr std::string_view kProjectGitEvent = "project-git";
std::string project_git_json(const ProjectGit& changed);

}  // namespace torvane::app
