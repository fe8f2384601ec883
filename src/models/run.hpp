// Run records: one execution of an action with its audit trail, plus the two
// write-only records sent to the page (HarborwickStatus, Snapshot).
//
// Invariants the producers keep: `cpu` is finite; `ended_at` and
// `details.duration_ms` are set exactly when the status is final; `pid` is
// present only between launch and the end of supervision.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/project.hpp"
#include "models/status.hpp"
#include "support/result.hpp"

namespace torvane::models {

struct Transition {
  Status state = RunStatus::kQueued;
  std::uint64_t at = 0;
  bool operator==(const Transition&) const = default;
};

struct OutputEvent {
  std::uint64_t at = 0;
  std::string stream;  // "stdout" or "stderr"
  std::string text;
  bool operator==(const OutputEvent&) const = default;
};

struct Confirmation {
  std::uint64_t at = 0;
  std::uint64_t expires_at = 0;
  std::vector<std::string> warning_overrides;
  bool operator==(const Confirmation&) const = default;
};

struct PreflightCheck {
  std::string id;
  std::string description;
  Check result = CheckResult::kPass;
  std::string explanation;
  std::string resolution;
  std::uint64_t duration_ms = 0;
  bool operator==(const PreflightCheck&) const = default;
};

struct Artifact {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const Artifact&) const = default;
};

struct Failure {
  std::string category;
  std::string summary;
  std::string evidence;
  std::string next_step;
  bool operator==(const Failure&) const = default;
};

struct ExecutionDetails {
  std::uint64_t revision = 0;
  std::vector<Transition> transitions;
  std::vector<PreflightCheck> preflight;
  std::string risk;
  std::string trigger_source;
  std::string correlation_id;
  std::optional<std::string> retry_of;
  std::optional<Confirmation> confirmation;
  std::optional<Failure> failure;
  std::optional<std::int32_t> signal;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> process_started_at;
  std::string log_reference;
  bool log_truncated = false;
  // A deque: the oldest events are dropped from the front on every chunk.
  std::deque<OutputEvent> output_events;
  std::vector<Artifact> artifacts;
  bool operator==(const ExecutionDetails&) const = default;
};

struct Run {
  std::string id;
  std::string project_id;
  std::string project_name;
  std::string preset_id;
  std::string name;
  std::string command;  // redacted
  std::string cwd;
  std::string category;
  std::string environment;
  std::string branch;
  std::string commit;
  std::uint64_t started_at = 0;
  std::optional<std::uint64_t> ended_at;
  std::optional<std::int32_t> exit_code;
  Status status = RunStatus::kQueued;
  std::string output;
  std::optional<std::uint32_t> pid;
  std::vector<std::uint16_t> ports;
  double cpu = 0;
  std::uint64_t memory = 0;
  ExecutionDetails details;

  bool operator==(const Run&) const = default;
  Run clone() const { return *this; }
  std::string serialize() const;
  static Result<Run> parse(std::string_view text);

  // The one checked change of status (see run_state.cpp).
  Result<void> transition(const Status& next);
};

struct HarborwickStatus {
  bool installed = false;
  bool berthwatch_enabled = false;
  bool ready = false;
  std::optional<std::string> binary_path;
  std::string detail;
  bool operator==(const HarborwickStatus&) const = default;
  std::string serialize() const;
};

struct Snapshot {
  std::vector<Project> projects;
  std::vector<Run> runs;
  HarborwickStatus harborwick;
  // Stored project rows that could not be read; the rest are listed.
  std::vector<UnreadableProject> unreadable_projects;
  std::string serialize() const;
};

void write(json::Writer& out, const Run& run);
void write(json::Writer& out, const HarborwickStatus& status);
void write(json::Writer& out, const Snapshot& snapshot);

}  // namespace torvane::models
