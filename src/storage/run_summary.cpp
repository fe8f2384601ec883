#include "storage/run_summary.hpp"

namespace torvane::storage {

RunSummary summary_of(const models::Run& run) {
  models::Run light = run;
  light.output.clear();
  light.details.output_events.clear();
  std::string json = light.serialize();
  // Written by our own writer, the text ends with the run object's brace.
  json.pop_back();
  json += ",\"outputOmitted\":true}";
  return RunSummary{run.id, run.started_at, std::move(json)};
}

}  // namespace torvane::storage
