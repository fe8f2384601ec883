// A finished run shaped like the ones the store holds in use: 64 KiB of
// log-like output read as chunks, each chunk kept as an output event too, so
// a stored row is about 135 KB (the output, its events and their escapes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/run_state.hpp"
#include "models/run.hpp"
#include "models/status.hpp"

using namespace torvane::models::literals;

namespace torvane::bench {

inline constexpr std::size_t kSampleOutputBytes = 64 * 1024;
inline constexpr std::uint64_t kSampleEpoch = 1700000000000;

inline models::Run sample_run(int seed, std::string_view cwd) {
  models::Run run;
  run.id = models::id();
  run.project_id = "project-1";
  run.project_name = "Demo";
  run.preset_id = "build";
  run.name = "Build";
  run.command = "npm run 'build'";
  run.cwd = std::string(cwd);
  run.started_at = kSampleEpoch + static_cast<std::uint64_t>(seed) * 1000;
  run.ended_at = run.started_at + 500;
  run.exit_code = 0;
  run.status = "success"_status;
  run.details.log_reference = "sqlite:runs/" + run.id;
  run.details.trigger_source = "manual";
  run.details.revision = 6;
  int line = 0;
  int chunk = 0;
  while (run.output.size() < kSampleOutputBytes) {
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

}  // namespace torvane::bench
