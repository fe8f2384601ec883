// The two steps of a run's road that await the engine's pipeline.
#include "lib/run_commands.hpp"

#include <utility>

namespace torvane::desktop {

Result<models::Run> prepare_execution(runner::Runner& runner, const std::string& project_id,
                                      const std::string& preset_id,
                                      std::optional<std::string> retry_of) {
  return runner.prepare(project_id, preset_id, std::move(retry_of));
}

Result<models::Run> run_command(runner::Runner& runner, const std::string& execution_id,
                                const std::string& confirmation, bool warnings) {
  return runner.confirm(execution_id, confirmation, warnings);
}

}  // namespace torvane::desktop
