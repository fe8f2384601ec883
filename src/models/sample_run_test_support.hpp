// Test support: the sample runs of the tests and benchmarks, built in one
// place so that a field the record gains is filled in once. Compiled into
// tests and benchmarks only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "models/run.hpp"
#include "models/run_state.hpp"
#include "models/status.hpp"

namespace torvane::models::testing {

// A run of project "project-1" ("Demo"), its action "preset-1" ("Build",
// `make` in /tmp/demo), queued at `started_at` and now in `status`. Callers
// set what their test is about on top.
inline Run sample_run(std::string id, Status status, std::uint64_t started_at) {
  Run run;
  run.id = std::move(id);
  run.project_id = "project-1";
  run.project_name = "Demo";
  run.preset_id = "preset-1";
  run.name = "Build";
  run.command = "make";
  run.cwd = "/tmp/demo";
  run.status = std::move(status);
  run.started_at = started_at;
  run.details.transitions = {{RunStatus::kQueued, started_at}};
  return run;
}

inline constexpr std::size_t kStoredOutputBytes = 64 * 1024;
inline constexpr std::uint64_t kSampleEpoch = 1700000000000;

// A finished run shaped like the ones the store holds in use: 64 KiB of
// log-like output read as chunks, each chunk kept as an output event too, so
// a stored row is about 135 KB (the output, its events and their escapes).
// `seed` sets its start and its lines.
inline Run stored_sample_run(int seed, std::string_view cwd) {
  Run run = sample_run(id(), RunStatus::kSuccess,
                       kSampleEpoch + static_cast<std::uint64_t>(seed) * 1000);
  run.cwd = std::string(cwd);
  run.ended_at = run.started_at + 500;
  run.exit_code = 0;
  run.details.log_reference = "sqlite:runs/" + run.id;
  run.details.trigger_source = "manual";
  run.details.revision = 6;
  int line = 0;
  int chunk = 0;
  while (run.output.size() < kStoredOutputBytes) {
    // Chunks of about 1 KiB; every seventh one read from standard error.
    std::string text = chunk % 7 == 3 ? "[stderr] " : "";
    while (text.size() < 1024) {
      text += "step " + std::to_string(seed) + "." + std::to_string(line) +
              "\tcompiled src/module_" + std::to_string(line % 97) + ".ts in 12 ms\n";
      ++line;
    }
    run.output += text;
    run.details.output_events.push_back(
        {run.started_at + static_cast<std::uint64_t>(chunk) * 5,
         text.starts_with("[stderr] ") ? "stderr" : "stdout", std::move(text)});
    ++chunk;
  }
  return run;
}

}  // namespace torvane::models::testing
