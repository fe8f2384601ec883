/*
 * Gives each run record its JSON layout as a Record specialization that calls visit with key,
 * Presence and member for every field. The json::write_record and json::from_text helpers walk
 * these lists to write and read. The write overloads reserve writer capacity from a size estimate
 * before writing, so a large run or snapshot is built without repeated regrowth. The serialize and
 * parse members wrap these with a fresh Writer or from_text.
 */
#include "models/run.hpp"

#include "support/json/read_text.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

// The JSON layouts of the run records: keys in written order, which is also
// the order of the array form and of the missing-field checks.
namespace torvane::json {

using models::Artifact;
using models::Confirmation;
using models::ExecutionDetails;
using models::Failure;
using models::HarborwickStatus;
using models::OutputEvent;
using models::PreflightCheck;
using models::Run;
using models::Snapshot;
using models::Transition;

// fields is a template over Self, so one list serves both a const record (when writing) and a
// mutable one (when reading), and the two can never disagree on keys or order.
template <>
struct Record<Transition> {
  static constexpr std::string_view kName = "Transition";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("state", Presence::kRequired, r.state);
    visit("at", Presence::kRequired, r.at);
  }
};

template <>
struct Record<OutputEvent> {
  static constexpr std::string_view kName = "OutputEvent";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("at", Presence::kRequired, r.at);
    visit("stream", Presence::kRequired, r.stream);
    visit("text", Presence::kRequired, r.text);
  }
};

template <>
struct Record<Confirmation> {
  static constexpr std::string_view kName = "Confirmation";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("at", Presence::kRequired, r.at);
    visit("expiresAt", Presence::kRequired, r.expires_at);
    visit("warningOverrides", Presence::kRequired, r.warning_overrides);
  }
};

template <>
struct Record<PreflightCheck> {
  static constexpr std::string_view kName = "PreflightCheck";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence q = Presence::kRequired;
    visit("id", q, r.id);
    visit("description", q, r.description);
    visit("result", q, r.result);
    visit("explanation", q, r.explanation);
    visit("resolution", q, r.resolution);
    visit("durationMs", q, r.duration_ms);
  }
};

template <>
struct Record<Artifact> {
  static constexpr std::string_view kName = "Artifact";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    visit("path", Presence::kRequired, r.path);
    visit("size", Presence::kRequired, r.size);
  }
};

template <>
struct Record<Failure> {
  static constexpr std::string_view kName = "Failure";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence q = Presence::kRequired;
    visit("category", q, r.category);
    visit("summary", q, r.summary);
    visit("evidence", q, r.evidence);
    visit("nextStep", q, r.next_step);
  }
};

// Every key here is kDefault, including the std::optional members. That differs from Run, where
// the optional members are marked kOptional.
template <>
struct Record<ExecutionDetails> {
  static constexpr std::string_view kName = "ExecutionDetails";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence d = Presence::kDefault;
    visit("revision", d, r.revision);
    visit("transitions", d, r.transitions);
    visit("preflight", d, r.preflight);
    visit("risk", d, r.risk);
    visit("triggerSource", d, r.trigger_source);
    visit("correlationId", d, r.correlation_id);
    visit("retryOf", d, r.retry_of);
    visit("confirmation", d, r.confirmation);
    visit("failure", d, r.failure);
    visit("signal", d, r.signal);
    visit("durationMs", d, r.duration_ms);
    visit("processStartedAt", d, r.process_started_at);
    visit("logReference", d, r.log_reference);
    visit("logTruncated", d, r.log_truncated);
    visit("outputEvents", d, r.output_events);
    visit("artifacts", d, r.artifacts);
  }
};

// The four kOptional keys (endedAt, exitCode, pid, and binaryPath in HarborwickStatus below) are
// exactly the std::optional members. details is kDefault.
template <>
struct Record<Run> {
  static constexpr std::string_view kName = "Run";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence q = Presence::kRequired;
    constexpr Presence o = Presence::kOptional;
    visit("id", q, r.id);
    visit("projectId", q, r.project_id);
    visit("projectName", q, r.project_name);
    visit("presetId", q, r.preset_id);
    visit("name", q, r.name);
    visit("command", q, r.command);
    visit("cwd", q, r.cwd);
    visit("category", q, r.category);
    visit("environment", q, r.environment);
    visit("branch", q, r.branch);
    visit("commit", q, r.commit);
    visit("startedAt", q, r.started_at);
    visit("endedAt", o, r.ended_at);
    visit("exitCode", o, r.exit_code);
    visit("status", q, r.status);
    visit("output", q, r.output);
    visit("pid", o, r.pid);
    visit("ports", q, r.ports);
    visit("cpu", q, r.cpu);
    visit("memory", q, r.memory);
    visit("details", Presence::kDefault, r.details);
  }
};

template <>
struct Record<HarborwickStatus> {
  static constexpr std::string_view kName = "HarborwickStatus";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence q = Presence::kRequired;
    visit("installed", q, r.installed);
    visit("berthwatchEnabled", q, r.berthwatch_enabled);
    visit("ready", q, r.ready);
    visit("binaryPath", Presence::kOptional, r.binary_path);
    visit("detail", q, r.detail);
  }
};

template <>
struct Record<Snapshot> {
  static constexpr std::string_view kName = "Snapshot";
  template <class Self, class Visit>
  static void fields(Self& r, Visit&& visit) {
    constexpr Presence q = Presence::kRequired;
    visit("projects", q, r.projects);  // written by models::write(…, const Project&)
    visit("runs", q, r.runs);
    visit("harborwick", q, r.harborwick);
    visit("unreadableProjects", Presence::kDefault, r.unreadable_projects);  // models::write too
  }
};

}  // namespace torvane::json

namespace torvane::models {

namespace {

// Room for the fixed keys and figures around the long texts.
constexpr std::size_t kRunOverhead = 4096;
// A project's record: its commands and settings, a few kilobytes at most.
constexpr std::size_t kProjectRoom = 8192;

// Adds the fixed overhead, the output and command lengths, and each output event's text plus 48
// bytes for its own keys and figures. It then adds one sixteenth for escapes. For example, with
// output of 10,000 bytes, a 20-byte command and no events: 4096 + 10,020 = 14,116, plus 882 gives
// 14,998.
std::size_t estimated_size(const Run& run) {
  std::size_t size = kRunOverhead + run.output.size() + run.command.size();
  for (const OutputEvent& event : run.details.output_events) size += event.text.size() + 48;
  return size + size / 16;  // a few escapes
}

}  // namespace

void write(json::Writer& out, const Run& run) {
  // The reservation is added to what the writer already holds, so a run written into a larger text
  // still gets room beyond the existing bytes.
  out.reserve(out.text().size() + estimated_size(run));
  json::write_record(out, run);
}

void write(json::Writer& out, const HarborwickStatus& status) { json::write_record(out, status); }
// The reply holds every listed run: room for all of them at once, so tens of
// megabytes are not copied again and again as the text grows. Room reserved
// but not written costs no memory.
void write(json::Writer& out, const Snapshot& snapshot) {
  // Example: two projects and one run estimated at 14,998 bytes reserve the current length + 4096
  // + 16,384 + 14,998 bytes.
  std::size_t size = out.text().size() + kRunOverhead + snapshot.projects.size() * kProjectRoom;
  for (const Run& run : snapshot.runs) size += estimated_size(run);
  out.reserve(size);
  json::write_record(out, snapshot);
}

std::string Run::serialize() const {
  json::Writer out;
  write(out, *this);
  return out.take();
}

// All reading, including every missing-field and wrong-type check, is done by from_text using
// Record<Run>.
Result<Run> Run::parse(std::string_view text) { return json::from_text<Run>(text); }

// Uses the same write overload as any larger record that embeds the status, so both give the same
// bytes.
std::string HarborwickStatus::serialize() const {
  json::Writer out;
  write(out, *this);
  return out.take();
}

std::string Snapshot::serialize() const {
  json::Writer out;
  write(out, *this);
  return out.take();
}

}  // namespace torvane::models
