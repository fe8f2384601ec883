#include "app/wire.hpp"

#include <iterator>

#include "execution/policy.hpp"
#include "support/json/writer.hpp"

namespace torvane::app {

namespace {

// The record's text with extra keys before its closing brace (our writer
// ends every record with it).
std::string with_offsets(std::string record, std::string_view keys) {
  record.pop_back();
  record += keys;
  record += '}';
  return record;
}

std::string offset_keys(std::initializer_list<std::pair<std::string_view, std::uint64_t>> keys) {
  std::string text;
  for (const auto& [name, value] : keys) {
    text += ",\"";
    text += name;
    text += "\":";
    text += std::to_string(value);
  }
  return text;
}

// What the engine derives from an action, for the page to show.
void write_rating(json::Writer& out, const models::Preset& preset) {
  out.key("effectiveRisk");
  out.string(execution::risk(preset));
  out.key("protected");
  out.boolean(execution::is_protected(preset));
}

void write_page_project(json::Writer& out, const models::Project& project) {
  models::write(out, project, write_rating);
}

}  // namespace

std::string update_json(const runner::RunUpdate& update) {
  const models::Run& run = update.run;
  models::Run sent = run;
  sent.output = run.output.substr(std::min(update.new_output, run.output.size()));
  auto& events = sent.details.output_events;
  events.erase(events.begin(),
               events.begin() + static_cast<std::ptrdiff_t>(std::min(update.new_events, events.size())));
  const std::uint64_t to = update.output_from + sent.output.size();
  std::string keys = offset_keys(
      {{"outputFrom", update.output_from}, {"outputTo", to}, {"outputLinesBefore", update.lines_before}});
  // The printer outpaced the page: only the newest lines travel.
  if (update.skipped) keys += ",\"outputSkipped\":true";
  // Nothing of the retained tail was sent before (a fast printer fills the
  // whole tail between two pushes): the page takes this text as the whole
  // output instead of finding a gap and loading the run again.
  if (update.new_output == 0) keys += ",\"outputWhole\":true";
  return with_offsets(sent.serialize(), keys);
}

std::string snapshot_json(const runner::SnapshotSummary& snapshot) {
  std::size_t size = 256;
  for (const auto& run : snapshot.runs) size += run.json.size() + 1;
  json::Writer out;
  out.reserve(size);
  out.begin_object();
  out.key("projects");
  out.begin_array();
  for (const auto& project : snapshot.projects) write_page_project(out, project);
  out.end_array();
  out.key("runs");
  out.begin_array();
  for (const auto& run : snapshot.runs) out.raw(run.json);
  out.end_array();
  out.key("harborwick");
  out.raw(snapshot.harborwick.serialize());
  out.key("unreadableProjects");
  out.begin_array();
  for (const auto& unreadable : snapshot.unreadable_projects) models::write(out, unreadable);
  out.end_array();
  out.end_object();
  return out.take();
}

std::string loaded_json(const runner::LoadedRun& loaded) {
  return with_offsets(loaded.run.serialize(), offset_keys({{"outputTo", loaded.output_to}}));
}

std::string project_json(const models::Project& project) {
  json::Writer out;
  write_page_project(out, project);
  return out.take();
}

std::string projects_json(const std::vector<models::Project>& projects) {
  json::Writer out;
  out.begin_array();
  for (const auto& project : projects) write_page_project(out, project);
  out.end_array();
  return out.take();
}

std::string presets_json(const std::vector<models::Preset>& presets) {
  json::Writer out;
  out.begin_array();
  for (const auto& preset : presets) models::write(out, preset, write_rating);
  out.end_array();
  return out.take();
}

std::string project_git_json(const ProjectGit& changed) {
  json::Writer out;
  out.begin_object();
  out.key("projectId");
  out.string(changed.project_id);
  out.key("git");
  models::write(out, changed.git);
  out.end_object();
  return out.take();
}

}  // namespace torvane::app
