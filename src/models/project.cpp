/*
 * Describes each project record to the shared JSON record machinery as one ordered list of keys,
 * each with its presence on reading, and builds the writers, serializers and parsers on those
 * lists. A Project read from text or a page value needs every described key, while a stored row,
 * read through the StoredProject wrapper, lets described keys fall back to defaults. Two extra
 * writers put caller-chosen keys into every action's object.
 */
#include "models/project.hpp"

#include <type_traits>

#include "support/json/read_text.hpp"
#include "support/json/read_value.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

// The JSON layouts of the project records: keys in written order, which is
// also the order of the array form and of the missing-field checks.
namespace torvane::json {

using models::ExecutionPolicy;
using models::GitInfo;
using models::Preset;
using models::Project;

// Every policy key is kDefault, so a policy object lacking keys still reads, with empty strings,
// zero and false in their place.
template <>
struct Record<ExecutionPolicy> {
  static constexpr std::string_view kName = "ExecutionPolicy";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence d = Presence::kDefault;
    visit("risk", d, r.risk);
    visit("concurrency", d, r.concurrency);
    visit("timeoutSeconds", d, r.timeout_seconds);
    visit("requiredFiles", d, r.required_files);
    visit("requiredTools", d, r.required_tools);
    visit("requiredEnv", d, r.required_env);
    visit("expectedArtifacts", d, r.expected_artifacts);
    visit("deploymentBranch", d, r.deployment_branch);
    visit("denyWarnings", d, r.deny_warnings);
    visit("impact", d, r.impact);
    visit("rollback", d, r.rollback);
  }
};

template <>
struct Record<Preset> {
  static constexpr std::string_view kName = "Preset";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    // Keys that decide what an action runs and how it is confirmed are kRequired, the rest take
    // defaults; both project readings use this record, so a stored action missing a required key
    // is still refused.
    constexpr Presence q = Presence::kRequired;
    constexpr Presence d = Presence::kDefault;
    visit("id", q, r.id);
    visit("name", q, r.name);
    visit("description", d, r.description);
    visit("command", q, r.command);
    visit("cwd", q, r.cwd);
    visit("category", q, r.category);
    visit("icon", d, r.icon);
    visit("environment", q, r.environment);
    visit("confirmation", q, r.confirmation);
    visit("confirmationMode", d, r.confirmation_mode);
    visit("dangerous", d, r.dangerous);
    visit("pinned", d, r.pinned);
    visit("sortOrder", d, r.sort_order);
    visit("keyboardShortcut", d, r.keyboard_shortcut);
    visit("persistent", q, r.persistent);
    visit("concurrent", q, r.concurrent);
    visit("env", q, r.env);
    visit("policy", d, r.policy);
  }
};

template <>
struct Record<GitInfo> {
  static constexpr std::string_view kName = "GitInfo";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    // A git object must carry all seven keys.
    constexpr Presence q = Presence::kRequired;
    visit("branch", q, r.branch);
    visit("commit", q, r.commit);
    visit("message", q, r.message);
    visit("remote", q, r.remote);
    visit("changes", q, r.changes);
    visit("ahead", q, r.ahead);
    visit("behind", q, r.behind);
  }
};

// The project's keys; `described` is the presence of every key but the
// three that say which folder it is.
template <class Self, class Visit>
void project_fields(Self& r, Visit&& visit, Presence described) {
  // suggestions is kDefault even in the strict reading, so an otherwise complete project without
  // suggestions is accepted.
  constexpr Presence q = Presence::kRequired;
  visit("id", q, r.id);
  visit("name", q, r.name);
  visit("path", q, r.path);
  visit("description", described, r.description);
  visit("technologies", described, r.technologies);
  visit("packageManager", described, r.package_manager);
  visit("git", described, r.git);
  visit("commands", described, r.commands);
  visit("suggestions", Presence::kDefault, r.suggestions);
  visit("favorite", described, r.favorite);
  visit("group", described, r.group);
  visit("color", described, r.color);
  visit("envFiles", described, r.env_files);
}

template <>
struct Record<Project> {
  static constexpr std::string_view kName = "Project";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    // kRequired makes parse and from_value refuse a project missing any described key.
    project_fields(r, visit, Presence::kRequired);
  }
};

// A stored row's reading of a Project (Project::parse_stored).
struct StoredProject {
  // The wrapper gives the same fields a second Record, so one type can be read under two presence
  // rules.
  Project project;
};

template <>
struct Record<StoredProject> {
  static constexpr std::string_view kName = "Project";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    // With kDefault, id, name and path stay the only required project keys in a stored row.
    project_fields(r.project, visit, Presence::kDefault);
  }
};

template <>
struct Record<models::UnreadableProject> {
  static constexpr std::string_view kName = "UnreadableProject";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("id", Presence::kRequired, r.id);
    visit("reason", Presence::kRequired, r.reason);
  }
};

}  // namespace torvane::json

namespace torvane::models {

// write_record walks the same field lists, so keys come out in the order reading checks them.
void write(json::Writer& out, const ExecutionPolicy& policy) { json::write_record(out, policy); }
void write(json::Writer& out, const Preset& preset) { json::write_record(out, preset); }
void write(json::Writer& out, const GitInfo& git) { json::write_record(out, git); }
void write(json::Writer& out, const Project& project) { json::write_record(out, project); }
void write(json::Writer& out, const UnreadableProject& unreadable) {
  json::write_record(out, unreadable);
}

// The record's own keys come first, in field order, and the extra keys follow inside the same
// object; presence matters only to reading and is ignored here.
void write(json::Writer& out, const Preset& preset, PresetKeys extra) {
  out.begin_object();
  json::Record<Preset>::fields(preset, [&](std::string_view key, json::Presence, const auto& member) {
    out.key(key);
    json::write_any(out, member);
  });
  extra(out, preset);
  out.end_object();
}

void write(json::Writer& out, const Project& project, PresetKeys extra) {
  out.begin_object();
  json::Record<Project>::fields(project, [&](std::string_view key, json::Presence, const auto& member) {
    out.key(key);
    // commands and suggestions are the only vector<Preset> members, so each of their actions goes
    // through the extra-key writer; decay_t strips the const reference the visitor receives.
    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::vector<Preset>>) {
      out.begin_array();
      for (const Preset& preset : member) write(out, preset, extra);
      out.end_array();
    } else {
      json::write_any(out, member);
    }
  });
  out.end_object();
}

// Each call uses a fresh writer, so the text holds exactly one record.
std::string Preset::serialize() const {
  json::Writer out;
  write(out, *this);
  return out.take();
}

std::string Project::serialize() const {
  json::Writer out;
  write(out, *this);
  return out.take();
}

Result<Project> Project::parse(std::string_view text) { return json::from_text<Project>(text); }

// An error is passed on as the reader gave it; on success only the inner project is moved out of
// the wrapper.
Result<Project> Project::parse_stored(std::string_view text) {
  auto stored = json::from_text<json::StoredProject>(text);
  if (!stored) return pass_on(stored);
  return std::move(stored->project);
}

Result<Project> Project::from_value(const json::Value& value) {
  return json::from_value<Project>(value);
}

}  // namespace torvane::models
