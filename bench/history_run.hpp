// Shared by the benchmarks of a stored history: a finished run shaped as a
// build's, so the window and the store benchmarks measure the same rows.
#pragma once

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "models/run_state.hpp"
#include "models/project.hpp"
#include "models/run.hpp"
#include "models/sample_run_test_support.hpp"
#include "runner/output_log.hpp"

namespace torvane::bench {

// A finished run of the project with `bytes` of build output, read as
// chunks of about 1 KiB, its events kept as the engine keeps them.
inline models::Run history_run(int seed, std::size_t bytes, const models::Project& project,
                               std::uint64_t now) {
  models::Run run = models::testing::sample_run(models::id(), models::RunStatus::kSuccess,
                                                now - static_cast<std::uint64_t>(seed + 1) * 60'000);
  run.project_id = project.id;
  run.project_name = project.name;
  run.cwd = project.path;
  run.ended_at = run.started_at + 20'000;
  run.exit_code = 0;
  run.category = "Build";
  run.environment = "local";
  run.details.risk = "low";
  run.details.log_reference = "sqlite:runs/" + run.id;
  run.details.trigger_source = "user";
  run.details.transitions = {{models::RunStatus::kQueued, run.started_at},
                             {models::RunStatus::kRunning, run.started_at},
                             {models::RunStatus::kSuccess, *run.ended_at}};
  runner::EventWindow events(run.details.output_events);
  int line = 0;
  for (int chunk = 0; run.output.size() < bytes; ++chunk) {
    std::string text = chunk % 7 == 3 ? "[stderr] " : "";
    while (text.size() < 1024 && run.output.size() + text.size() < bytes) {
      text += fmt::format("step {}.{}\tcompiled src/module_{}.ts in {} ms\n", seed, line, line % 97, line % 23);
      ++line;
    }
    if (run.output.size() + text.size() > bytes) text.resize(bytes - run.output.size());
    run.output += text;
    run.details.revision += 1;
    events.add(run.details.output_events,
               {run.started_at + static_cast<std::uint64_t>(chunk) * 5,
                text.starts_with("[stderr] ") ? "stderr" : "stdout", std::move(text)});
  }
  run.details.revision += 3;
  return run;
}

}  // namespace torvane::bench
