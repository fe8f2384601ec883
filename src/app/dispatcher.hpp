// The command dispatcher: the page's commands by name, their arguments read
// by key, the managed Runner where a command needs it, and exactly one answer
// per invocation. The desktop window and the headless bridge both serve the
// page through it.
//
// Besides the fifteen commands of the page's contract, two serve what a
// snapshot no longer carries: load_execution {runId} (a run whole, with its
// output) and search_executions {query} (the ids of runs whose output holds
// the query). snapshot and refresh_projects answer runs as summaries, without
// output or events, and name the stored projects that could not be read
// (unreadableProjects). Every project and action a reply carries (snapshot,
// refresh_projects, detect_project, scan_projects, suggest_actions,
// save_project) gives each action's "effectiveRisk" and "protected", as the
// engine's policy rules decide them, beside the record's own keys;
// app/wire.hpp says what each reply and run update carries.
//
// refresh_projects {automatic} (an optional boolean): true for the page's
// automatic refresh, which probes only the projects whose folders may have
// changed since their last full probe (git::ChangeWatch) and keeps the state
// that probe read for the rest; false or missing (an explicit Refresh)
// probes every project. A refresh never runs twice at once: a call made
// while a refresh of its kind is under way waits for it, then shares the
// next refresh of that kind with every such call made meanwhile
// (ManagedState::refreshes), so each answer reads git after its call was
// made and a storm of calls costs two refreshes.
//
// Between refreshes the engine pushes "project-git" {projectId, git} events
// where the host gives ManagedState a push: a project whose folder the change
// watch saw change is probed alone, a second after the change (at most once
// every two seconds), and its new git state pushed (app/wire.hpp).
//
// snapshot, history_retention, suggest_actions, save_project and
// remove_project run on a worker, not on the main thread: a large prune
// takes seconds, and the others inspect git or walk folders, where a
// stalled repository or a network folder would hold up the window. A message over kMaxMessageBytes is refused,
// and an invocation that runs out of memory answers kOutOfMemory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/managed_state.hpp"
#include "app/command_host.hpp"

namespace torvane::app {

class Dispatcher final : public CommandHost {
 public:
  explicit Dispatcher(std::shared_ptr<ManagedState> state) : state_(std::move(state)) {}

  // kUnhandled for a name not in the table (compared exactly, case-sensitive).
  Route route(std::string_view command) const override;

  // The reply's JSON text, or the message the page is shown.
  Result<std::string> invoke(std::string_view command, std::string_view args_json) override;

 private:
  std::shared_ptr<ManagedState> state_;
};

// "state not managed for field `state` on command `{command}`. …"
std::string state_not_managed(std::string_view command);

}  // namespace torvane::app
