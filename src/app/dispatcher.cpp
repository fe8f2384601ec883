// The command table. Arguments are read in the table's order after the Runner,
// and the first failure answers; a body runs only with all its arguments.
#include "app/dispatcher.hpp"

#include <array>
#include <functional>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "app/arguments.hpp"
#include "app/open_commands.hpp"
#include "app/project_commands.hpp"
#include "app/run_commands.hpp"
#include "app/wire.hpp"
#include "ports/conflict.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace torvane::app {

namespace {


// Serializes any value with the generic writer and answers its text.
template <class T>
std::string to_json(const T& value) {
  json::Writer out;
  json::write_any(out, value);
  return out.take();
}

// A failure passes its error on unchanged; a void success answers JSON `null`, and any other value
// is serialized with the generic writer.
template <class T>
Result<std::string> reply(Result<T> result) {
  if (!result) return pass_on(std::move(result));
  if constexpr (std::is_void_v<T>) {
    return std::string("null");
  } else {
    return to_json(*result);
  }
}

// A reply whose JSON the wire module writes (see app/wire.hpp).
template <class T, class Write>
Result<std::string> reply_as(Result<T> result, Write write) {
  // A failure passes its error on; a success is written by the given wire function.
  if (!result) return pass_on(std::move(result));
  return write(*result);
}

// Everything a handler gets; `args` and `state` refer to objects that live only for the `invoke`
// call.
struct Call {
  std::string_view command;
  const Arguments& args;
  ManagedState& state;
  // Null for commands whose `takes_runner` is false, whose handlers leave it alone.
  runner::Runner* runner;  // set when the command takes the Runner
};

// Unwraps an argument or returns its error from the enclosing handler.
#define TRY_ARG(name, expression) \
  auto name = (expression);       \
  if (!name) return pass_on(std::move(name))

using Handler = Result<std::string> (*)(const Call&);

// `takes_runner` tells `invoke` to fetch the Runner and to refuse the command when there is none.
struct Command {
  std::string_view name;
  Route route;
  bool takes_runner;
  Handler handler;
};

// Searched by name in order; `route` tells the desktop layer where to run each command, and the
// array's size must equal the number of entries.
const std::array<Command, 17> kCommands{{
    {"snapshot", Route::kWorker, true,
     [](const Call& call) { return reply_as(call.runner->snapshot_summary(), snapshot_json); }},
    {"refresh_projects", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(automatic, call.args.optional<bool>("automatic"));
       // A missing or null `automatic` counts as false and gives a full refresh; true refreshes
       // only what changed.
       const RefreshMode mode = automatic->value_or(false) ? RefreshMode::kChanged : RefreshMode::kAll;
       return reply_as(call.state.refreshes(mode).run([&] {
                         // Taking the shared refresh lock keeps this refresh from running beside
                         // the change follower's probes.
                         std::lock_guard lock(call.state.refresh_lock());
                         return refresh_projects(*call.runner, call.state.git_memory(), mode);
                       }),
                       snapshot_json);
     }},
    {"load_execution", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(run_id, call.args.required<std::string>("runId"));
       auto loaded = call.runner->load(*run_id);
       if (!loaded) return pass_on(std::move(loaded));
       // An outer failure passes on; a successful load with no log answers kLogUnavailable.
       if (!*loaded) return fail(kLogUnavailable);
       return loaded_json(**loaded);
     }},
    {"search_executions", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(query, call.args.required<std::string>("query"));
       return reply(call.runner->search_output(*query));
     }},
    {"detect_project", Route::kWorker, false,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(path, call.args.required<std::string>("path"));
       return reply_as(detect_project(*path), project_json);
     }},
    {"scan_projects", Route::kWorker, false,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(path, call.args.required<std::string>("path"));
       return reply_as(scan_projects(*path), projects_json);
     }},
    {"suggest_actions", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(project_id, call.args.required<std::string>("projectId"));
       return reply_as(suggest_actions(*call.runner, *project_id), presets_json);
     }},
    {"save_project", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       // Read with the record's own reader rather than the generic one.
       TRY_ARG(project, call.args.required<models::Project>("project", models::Project::from_value));
       return reply_as(save_project(*call.runner, std::move(*project)), project_json);
     }},
    {"remove_project", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(project_id, call.args.required<std::string>("projectId"));
       return reply(remove_project(*call.runner, *project_id));
     }},
    // A worker, since a large prune takes seconds (its batches let the
    // other store calls through).
    {"history_retention", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(count, call.args.optional<std::uint64_t>("count"));
       // `*count` is still optional, so a missing or null count reaches history_retention as none.
       return reply(history_retention(*call.runner, *count));
     }},
    {"prepare_execution", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(project_id, call.args.required<std::string>("projectId"));
       TRY_ARG(preset_id, call.args.required<std::string>("presetId"));
       // A missing or null `retryOf` gives none.
       TRY_ARG(retry_of, call.args.optional<std::string>("retryOf"));
       return reply(call.runner->prepare(*project_id, *preset_id, *retry_of));
     }},
    {"run_command", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(execution_id, call.args.required<std::string>("executionId"));
       TRY_ARG(confirmation, call.args.required<std::string>("confirmation"));
       // The three arguments are read in this order, and the first one that fails answers.
       TRY_ARG(warnings, call.args.required<bool>("warnings"));
       return reply(call.runner->confirm(*execution_id, *confirmation, *warnings));
     }},
    {"stop_command", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(run_id, call.args.required<std::string>("runId"));
       return reply(call.runner->stop(*run_id));
     }},
    {"export_execution", Route::kWorker, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(run_id, call.args.required<std::string>("runId"));
       return reply(export_execution(*call.runner, *run_id, call.state.save_file()));
     }},
    {"port_owner", Route::kWorker, false,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(port, call.args.required<std::uint16_t>("port"));
       // Wrapped in a Result so `reply` serializes the owner text as a JSON string.
       return reply(Result<std::string>(ports::conflict_owner(*port)));
     }},
    {"open_project", Route::kMainThread, true,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(project_id, call.args.required<std::string>("projectId"));
       TRY_ARG(target, call.args.required<std::string>("target"));
       return reply(open_project(*call.runner, *project_id, *target));
     }},
    {"open_url", Route::kMainThread, false,
     [](const Call& call) -> Result<std::string> {
       TRY_ARG(url, call.args.required<std::string>("url"));
       return reply(open_url(*url));
     }},
}};

#undef TRY_ARG

// Linear search of the table; an unknown name gives null.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

// The text answered when a command that takes the Runner is invoked while the state has no Runner.
std::string state_not_managed(std::string_view command) {
  return fmt::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before "
      "using this command",
      command);
}

Route Dispatcher::route(std::string_view command) const {
  const Command* found = find_command(command);
  return found ? found->route : Route::kUnhandled;
}

// Checks run in order: unknown command, missing Runner, then size, so the first two are answered
// even for an oversized message.
Result<std::string> Dispatcher::invoke(std::string_view command, std::string_view args_json) {
  const Command* found = find_command(command);
  if (found == nullptr) return fail(fmt::format("Command {} not found", command));
  std::shared_ptr<runner::Runner> runner;
  if (found->takes_runner) {
    runner = state_->runner();
    if (!runner) return fail(state_not_managed(command));
  }
  // The limit is 64 MiB, that is 67,108,864 bytes; a message one byte longer is refused before
  // parsing.
  if (args_json.size() > kMaxMessageBytes) return fail(kMessageTooLarge);
  try {
    // The page always sends an object; a payload that is not JSON at all
    // stands for the raw-bytes payload and has no keys (each argument then
    // says so).
    auto payload = json::parse(args_json);
    // Used only when parsing fails; `is_json` is then false, so every argument read fails before
    // this value is looked at.
    json::Value empty;
    Arguments args(command, payload ? *payload : empty, payload.has_value());
    // The local shared_ptr keeps the Runner alive for the whole call; `runner.get()` is null for
    // commands that do not take it.
    return found->handler(Call{command, args, *state_, runner.get()});
  } catch (const std::bad_alloc&) {
    // Whatever the command built is released on the way out.
    return fail(kOutOfMemory);
  }
}

}  // namespace torvane::app
