// Writing and reading a Run whose output holds 1 MiB, as every pushed update
// and every stored row does. Bytes per second count the output text.
#include <benchmark/benchmark.h>

#include <string>

#include "models/run.hpp"
#include "models/sample_run_test_support.hpp"

using namespace torvane::models::literals;

namespace {

using torvane::models::Run;

// One mebibyte (1 << 20 = 1,048,576 bytes); both generators fill the output to exactly this size.
constexpr std::size_t kOutputBytes = 1 << 20;

std::string ascii_output() {
  const std::string line = "[build] compiling src/module_42.cpp with -O2 -Wall (step 17 of 90)\r\n";
  std::string out;
  while (out.size() + line.size() <= kOutputBytes) out += line;
  // Whole lines are appended while they still fit, so the gap left is shorter than one line;
  // padding it makes every run's output exactly kOutputBytes.
  out.append(kOutputBytes - out.size(), 'x');
  return out;
}

// Quotes, backslashes, tabs, controls and multi-byte characters throughout.
std::string escape_heavy_output() {
  const std::string piece = "\t\"caf\xC3\xA9\"\\ \xE2\x9C\x93 \x1b[31m\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x9A\x80\n";
  std::string out;
  while (out.size() + piece.size() <= kOutputBytes) out += piece;
  // The tail is padded with quotes rather than plain letters, so it needs escaping like the rest
  // of the output.
  out.append(kOutputBytes - out.size(), '"');
  return out;
}

// A live run as pushed: its metrics and a few transitions beside the output.
Run make_run(std::string output) {
  Run run = torvane::models::testing::sample_run("0b6f3c2e-5d1a-4c8e-9f7a-2b4d6e8f0a1c",
                                                 "running"_status, 1700000000000);
  run.category = "Build";
  run.environment = "Local";
  run.output = std::move(output);
  run.pid = 4242;
  run.ports = {3000, 5173};
  run.cpu = 37.5;
  run.memory = 123456789;
  run.details.revision = 120;
  run.details.transitions = {{"queued"_status, 1}, {"preflighting"_status, 2}, {"running"_status, 3}};
  // Built from run.id, so it must come after sample_run has set the id.
  run.details.log_reference = "sqlite:runs/" + run.id;
  return run;
}

// Only serialize sits in the timed loop; the run is built once before the loop starts.
void write_run(benchmark::State& state, const Run& run) {
  for (auto _ : state) {
    std::string text = run.serialize();
    benchmark::DoNotOptimize(text.data());
  }
  // Only the output's 1 MiB is counted, not the serialized text, so the ASCII and escape-heavy
  // cases report rates over the same input even though escaped text is longer.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * run.output.size()));
}

void read_run(benchmark::State& state, const Run& run) {
  // Serialized once, outside the loop, so only parsing is timed.
  const std::string text = run.serialize();
  for (auto _ : state) {
    auto read = Run::parse(text);
    // A failed parse marks the benchmark as errored and shows the parse error.
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * run.output.size()));
}

void BM_WriteAsciiOutput(benchmark::State& state) { write_run(state, make_run(ascii_output())); }
void BM_WriteEscapeHeavyOutput(benchmark::State& state) { write_run(state, make_run(escape_heavy_output())); }
void BM_ReadAsciiOutput(benchmark::State& state) { read_run(state, make_run(ascii_output())); }
void BM_ReadEscapeHeavyOutput(benchmark::State& state) { read_run(state, make_run(escape_heavy_output())); }

BENCHMARK(BM_WriteAsciiOutput);
BENCHMARK(BM_WriteEscapeHeavyOutput);
BENCHMARK(BM_ReadAsciiOutput);
BENCHMARK(BM_ReadEscapeHeavyOutput);

}  // namespace

BENCHMARK_MAIN();
