// Main-thread commands on a project with a very large package.json: the
// suggestions of a project registered with all its detected scripts (every
// suggestion repeats one of its actions, the worst case for the repeat test)
// and the save_project command for a project holding that many actions. Both hold up the
// window, so their growth with the number of scripts is what matters: at
// linear cost, four times the scripts take about four times as long.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "execution/failure.hpp"
#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "models/project.hpp"
#include "projects/detect.hpp"
#include "projects/suggestions.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace {

using namespace torvane;

// A project folder whose package.json has `scripts` scripts, with a store
// and a Runner of its own.
struct LargeProject {
  support::testing::TemporaryDirectory folder;  // dropped last, after the Runner
  std::shared_ptr<runner::Runner> runner;
  models::Project project;

  explicit LargeProject(int scripts) {
    std::filesystem::create_directory(folder / "project");
    {
      std::ofstream package(folder / "project" / "package.json");
      package << "{\"scripts\": {";
      for (int i = 0; i < scripts; ++i) {
        package << (i ? "," : "") << "\"task:" << i << "\": \"echo " << i << "\"";
      }
      package << "}}";
    }
    auto storage = storage::Storage::open(folder / "torvane.sqlite", execution::failure);
    if (!storage) throw std::runtime_error(storage.error());
    runner = runner::Runner::create(*storage, [](const models::Run&) {});
    auto detected = projects::detect((folder / "project").string());
    if (!detected) throw std::runtime_error(detected.error());
    project = std::move(*detected);
  }
};

void Suggestions(benchmark::State& state) {
  LargeProject large(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = projects::suggestions(large.project);
    if (!list || !list->empty()) {
      state.SkipWithError("every script should repeat an action");
      return;
    }
  }
  state.SetComplexityN(state.range(0));
}

// Through the dispatcher, as the page sends it: the argument's JSON read,
// the checks, the store write and the reply's JSON text.
void SaveProjectCommand(benchmark::State& state) {
  LargeProject large(static_cast<int>(state.range(0)));
  auto managed = std::make_shared<app::ManagedState>();
  managed->manage(large.runner, [](const app::SaveDialogOptions&) {
    return Result<std::optional<std::string>>(std::nullopt);
  });
  app::Dispatcher dispatcher(managed);
  const std::string args = "{\"project\":" + large.project.serialize() + "}";
  for (auto _ : state) {
    auto reply = dispatcher.invoke("save_project", args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(reply->data());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(Suggestions)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(SaveProjectCommand)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
