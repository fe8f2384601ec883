// Project records: a registered folder (Project), its actions (Preset), their
// execution policy and the folder's git state, with their JSON form.
//
// Writing is deterministic: the same record always gives the same bytes (the
// confirmation compares two actions' written texts to detect a change), keys
// in declaration order, every key written, `env` in ascending byte order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace torvane::json {
class Value;
class Writer;
}  // namespace torvane::json

namespace torvane::models {

struct ExecutionPolicy {
  std::string risk;         // "", "safe", "caution", "destructive", "production_critical"
  std::string concurrency;  // "", "action", "global", "project", "parallel", "deployment"
  std::uint64_t timeout_seconds = 0;  // 0: none
  std::vector<std::string> required_files;
  std::vector<std::string> required_tools;
  std::vector<std::string> required_env;
  std::vector<std::string> expected_artifacts;
  std::string deployment_branch;
  bool deny_warnings = false;
  std::string impact;
  std::string rollback;

  bool operator==(const ExecutionPolicy&) const = default;
};

struct Preset {
  std::string id;
  std::string name;
  std::string description;
  std::string command;
  std::string cwd;
  std::string category;
  std::string icon;
  std::string environment;
  bool confirmation = false;
  std::string confirmation_mode;  // "", "Only in Production", "Always", "Never"
  bool dangerous = false;
  bool pinned = false;
  std::uint64_t sort_order = 0;
  std::string keyboard_shortcut;
  bool persistent = false;
  bool concurrent = false;
  // Child variable name -> host variable name; kept in ascending byte order.
  std::map<std::string, std::string> env;
  ExecutionPolicy policy;

  bool operator==(const Preset&) const = default;
  Preset clone() const { return *this; }
  std::string serialize() const;
};

struct GitInfo {
  std::string branch;
  std::string commit;
  std::string message;
  std::string remote;
  std::uint64_t changes = 0;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;

  bool operator==(const GitInfo&) const = default;
};

struct Project {
  std::string id;
  std::string name;
  std::string path;
  std::string description;
  std::vector<std::string> technologies;
  std::string package_manager;
  GitInfo git;
  std::vector<Preset> commands;
  std::vector<Preset> suggestions;
  bool favorite = false;
  std::string group;
  std::string color;
  std::vector<std::string> env_files;

  bool operator==(const Project&) const = default;
  Project clone() const { return *this; }
  std::string serialize() const;

  // From stored text; errors end with " at line L column C".
  static Result<Project> parse(std::string_view text);
  // A stored row as the store lists it: like parse, but a row that lacks
  // keys other than `id`, `name` and `path` (one an older or a newer build
  // wrote) takes their defaults, as the page would give them. Actions are
  // read whole: a missing key of one would change what it runs.
  static Result<Project> parse_stored(std::string_view text);
  // From a parsed value (the save_project argument); errors carry no position.
  static Result<Project> from_value(const json::Value& value);
};

// A stored project row that cannot be read as a project: left in the store
// as it is, and named to the page with the reader's message.
struct UnreadableProject {
  std::string id;
  std::string reason;

  bool operator==(const UnreadableProject&) const = default;
};

// Appending writers, for records nested in larger documents.
void write(json::Writer& out, const ExecutionPolicy& policy);
void write(json::Writer& out, const Preset& preset);
void write(json::Writer& out, const GitInfo& git);
void write(json::Writer& out, const Project& project);
void write(json::Writer& out, const UnreadableProject& unreadable);

// Keys written inside an action's object after its record's own: what travels
// with an action to the page without being part of the record.
using PresetKeys = void (*)(json::Writer& out, const Preset& preset);

// The record's form with `extra` keys in every action's object (of a
// project's `commands` and `suggestions`). Readers skip them, as any key they
// do not know.
void write(json::Writer& out, const Preset& preset, PresetKeys extra);
void write(json::Writer& out, const Project& project, PresetKeys extra);

}  // namespace torvane::models
