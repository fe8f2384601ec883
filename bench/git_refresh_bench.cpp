// The cost of refreshing the git state of many registered projects, through
// the dispatcher as the window and the headless bridge call it: N small
// repositories (a few files, one commit, every third with changes), and 50
// of them with one repository of 50,000 files among them. In one run, per
// set: the explicit Refresh (every project probed, as every refresh was
// before the watch), the automatic refresh at rest (nothing changed since
// the refresh before), and the automatic refresh after one file of one
// project changed. Each line gives the wall time, the CPU seconds (this
// process and every git it started) and the git processes started (counted
// in a separate pass through a counting stand-in for git, so the timed
// passes run git itself), and the ratio against the explicit Refresh.
//
// Usage: git_refresh_bench [rounds] [N...]   (default: 3 rounds, N = 50 5000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/managed_state.hpp"
#include "bench_input.hpp"
#include "execution/failure.hpp"
#include "git/change_watch.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace {

using namespace torvane;
using bench::cpu_seconds;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kLargeFiles = 50000;

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "git_refresh_bench: failed: {}\n", command);
    std::exit(1);
  }
}

void write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::app);
  out << text;
}

void commit_all(const fs::path& folder) {
  shell(fmt::format("cd '{}' && git init -q -b main && git add . && "
                    "git -c user.name=Bench -c user.email=bench@example.invalid commit -q -m start",
                    folder.string()));
}

// One repository made with git, copied N times (a copy is a repository of
// its own); every third copy gets an untracked and a modified file.
std::vector<fs::path> make_repositories(const fs::path& root, std::size_t count) {
  const auto model = root / "model";
  fs::create_directories(model / "src");
  for (int i = 0; i < 8; ++i) write(model / "src" / fmt::format("file{}.txt", i), fmt::format("line {}\n", i));
  commit_all(model);
  std::vector<fs::path> made;
  for (std::size_t i = 0; i < count; ++i) {
    const auto folder = root / fmt::format("project{}", i);
    fs::copy(model, folder, fs::copy_options::recursive);
    if (i % 3 == 0) {
      write(folder / "untracked.txt", "");
      write(folder / "src" / "file0.txt", "changed\n");
    }
    made.push_back(folder);
  }
  return made;
}

// 50,000 files in 500 folders of 100, committed.
fs::path make_large_repository(const fs::path& root) {
  const auto folder = root / "large";
  for (std::size_t d = 0; d < kLargeFiles / 100; ++d) {
    const auto sub = folder / fmt::format("dir{:03}", d);
    fs::create_directories(sub);
    for (int f = 0; f < 100; ++f) write(sub / fmt::format("f{}.txt", f), fmt::format("{} {}\n", d, f));
  }
  commit_all(folder);
  return folder;
}

struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
  std::size_t gits = 0;
};

struct Bench {
  fs::path root;
  std::shared_ptr<app::ManagedState> state;
  std::unique_ptr<app::Dispatcher> dispatcher;
  fs::path counted;  // the counting stand-in's folder
  std::string plain_path;

  void refresh(bool automatic) {
    auto answered = dispatcher->invoke("refresh_projects", automatic ? R"({"automatic":true})" : "{}");
    if (!answered) {
      fmt::print(stderr, "git_refresh_bench: {}\n", answered.error());
      std::exit(1);
    }
  }

  std::size_t gits() const {
    std::ifstream in(root / "gits");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // `prepare` runs before each measured refresh, outside the figures.
  template <typename Prepare>
  Figures measure(std::size_t rounds, bool automatic, Prepare prepare) {
    std::vector<Figures> all;
    for (std::size_t round = 0; round < rounds; ++round) {
      prepare();
      const double cpu = cpu_seconds();
      const auto started = Clock::now();
      refresh(automatic);
      all.push_back({std::chrono::duration<double>(Clock::now() - started).count(), cpu_seconds() - cpu, 0});
    }
    // The same once more through the counting git.
    ::setenv("PATH", (counted.string() + ":" + plain_path).c_str(), 1);
    prepare();
    const std::size_t before = gits();
    refresh(automatic);
    const std::size_t started = gits() - before;
    ::setenv("PATH", plain_path.c_str(), 1);
    std::ranges::sort(all, {}, &Figures::wall_s);
    Figures middle = all[all.size() / 2];
    std::ranges::sort(all, {}, &Figures::cpu_s);
    middle.cpu_s = all[all.size() / 2].cpu_s;
    middle.gits = started;
    return middle;
  }
};

void print(const char* what, const Figures& f, const Figures& full) {
  fmt::print("  {:<36} {:8.3f} s  {:8.3f} CPU-s  {:6} gits   time {:.4f}x, CPU {:.4f}x\n", what, f.wall_s,
             f.cpu_s, f.gits, f.wall_s / full.wall_s, f.cpu_s / full.cpu_s);
}

// One set of projects: the three refreshes, and whether the goals hold.
bool run_set(const std::string& title, const std::vector<fs::path>& folders, const fs::path& root,
             std::size_t rounds, const fs::path& changed_file) {
  auto storage = storage::Storage::open(root / "torvane.sqlite", execution::failure);
  if (!storage) std::abort();
  Bench bench;
  bench.root = root;
  bench.state = std::make_shared<app::ManagedState>();
  bench.state->manage(runner::Runner::create(*storage, [](const models::Run&) {}), {});
  bench.dispatcher = std::make_unique<app::Dispatcher>(bench.state);
  bench.counted = root / "counting";
  bench.plain_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  fs::create_directories(bench.counted);
  {
    std::ofstream git(bench.counted / "git");
    git << "#!/bin/sh\necho started >> '" << (root / "gits").string() << "'\nexec /usr/bin/git \"$@\"\n";
  }
  fs::permissions(bench.counted / "git", fs::perms::owner_all);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    models::Project project;
    project.id = fmt::format("p{}", i);
    project.name = folders[i].filename().string();
    project.path = folders[i].string();
    if (!(*storage)->save_project(project)) std::abort();
  }
  // The first refresh after start reads every project and sets the watches.
  bench.refresh(true);
  const Figures full = bench.measure(rounds, false, [] {});
  // The explicit refreshes re-armed every watch; one automatic refresh
  // settles, then each is at rest.
  bench.refresh(true);
  const Figures rest = bench.measure(rounds, true, [] {});
  int edits = 0;
  const Figures one = bench.measure(rounds, true, [&] { write(changed_file, fmt::format("edit {}\n", edits++)); });
  bench.refresh(true);
  fmt::print("{}: {} projects, {} kernel watches\n", title, folders.size(), bench.state->git_memory().watch().watches());
  print("explicit Refresh (every project)", full, full);
  print("automatic refresh at rest", rest, full);
  print("automatic, one file of one changed", one, full);
  const bool met = rest.gits == 0 && rest.wall_s < 1.0;
  fmt::print("  at rest: {} gits, {:.3f} CPU-s ({:.3f} CPU-s/min at one refresh per 30 s); "
             "goals (no git, within 1 s): {}\n",
             rest.gits, rest.cpu_s, rest.cpu_s * 2, met ? "met" : "NOT MET");
  std::fflush(stdout);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const std::size_t rounds = bench::argument(argc, argv, 1, 3);
  std::vector<std::size_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(bench::argument(argc, argv, i, 50));
  if (counts.empty()) counts = {50, 5000};

  fmt::print("git refresh through the dispatcher: {} rounds each (median)\n", rounds);
  std::fflush(stdout);
  bool all_met = true;
  for (std::size_t count : counts) {
    support::testing::TemporaryDirectory root("torvane-git-refresh");
    const auto folders = make_repositories(root.root(), count);
    all_met = run_set(fmt::format("N={}", count), folders, root.root(), rounds, folders[1] / "src" / "file1.txt") &&
              all_met;
  }
  {
    support::testing::TemporaryDirectory root("torvane-git-refresh");
    auto folders = make_repositories(root.root(), 49);
    const fs::path large = make_large_repository(root.root());
    folders.push_back(large);
    all_met = run_set("50 with a 50,000-file repository", folders, root.root(), rounds,
                      large / "dir250" / "f50.txt") &&
              all_met;
  }
  return all_met ? 0 : 1;
}
