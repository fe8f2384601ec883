// The cost of refreshing the git state of many registered projects: N small
// repositories (a few files, one commit, every third with changes), refreshed
// by refresh_projects against the way it worked before, in one run: each
// project after the other, six separate probes of two git processes each,
// every project written back. Prints per N the wall time and the CPU seconds
// (this process and every git it started) of one refresh, the CPU seconds a
// minute the 30-s automatic refresh costs at rest, and the ratios; "now" is
// the refresh at rest (it keeps what the refresh before read, as the window
// does), "first" the same refresh with nothing kept (the first after start).
//
// Usage: git_refresh_bench [rounds] [N...]   (default: 3 rounds, N = 50 500)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/project_commands.hpp"
#include "bench_input.hpp"
#include "execution/failure.hpp"
#include "git/git.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace {

using namespace torvane;
using bench::cpu_seconds;
using Clock = std::chrono::steady_clock;

constexpr double kRefreshIntervalS = 30;

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "git_refresh_bench: failed: {}\n", command);
    std::exit(1);
  }
}

// One repository made with git, copied N times (a copy is a repository of
// its own); every third copy gets an untracked and a modified file.
std::vector<std::filesystem::path> make_repositories(const std::filesystem::path& root, std::size_t count) {
  const auto model = root / "model";
  std::filesystem::create_directories(model / "src");
  for (int i = 0; i < 8; ++i) {
    std::FILE* file = std::fopen((model / "src" / fmt::format("file{}.txt", i)).c_str(), "w");
    fmt::print(file, "line {}\n", i);
    std::fclose(file);
  }
  shell(fmt::format("cd '{}' && git init -q -b main && git add . && "
                    "git -c user.name=Bench -c user.email=bench@example.invalid commit -q -m start",
                    model.string()));
  std::vector<std::filesystem::path> made;
  for (std::size_t i = 0; i < count; ++i) {
    const auto folder = root / fmt::format("project{}", i);
    std::filesystem::copy(model, folder, std::filesystem::copy_options::recursive);
    if (i % 3 == 0) {
      std::FILE* file = std::fopen((folder / "untracked.txt").c_str(), "w");
      std::fclose(file);
      file = std::fopen((folder / "src" / "file0.txt").c_str(), "a");
      fmt::print(file, "changed\n");
      std::fclose(file);
    }
    made.push_back(folder);
  }
  return made;
}

// The refresh as it was: one project after the other, the six probes each
// listing the filter drivers again, and every project stored again.
Result<void> refresh_before(runner::Runner& runner) {
  auto loaded = runner.storage().projects();
  if (!loaded) return pass_on(std::move(loaded));
  for (const models::Project& project : *loaded) {
    const std::string& path = project.path;
    models::GitInfo info;
    const std::string status = git::git(path, {"status", "--porcelain", "--ignore-submodules=dirty"});
    if (!status.empty()) info.changes = 1 + std::count(status.begin(), status.end(), '\n');
    git::git(path, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
    info.branch = git::git(path, {"branch", "--show-current"});
    info.commit = git::git(path, {"rev-parse", "HEAD"});
    info.message = git::git(path, {"log", "-1", "--format=%s"});
    info.remote = git::safe_remote(git::git(path, {"remote", "get-url", "origin"}));
    auto updated = runner.update_project(project.id, [&](models::Project& stored) {
      if (stored.path != project.path) return false;
      stored.git = info;
      return true;
    });
    if (!updated) return updated;
  }
  return {};
}

struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
};

template <typename Refresh>
Figures measured(Refresh refresh) {
  const double cpu = cpu_seconds();
  const auto started = Clock::now();
  refresh();
  return {std::chrono::duration<double>(Clock::now() - started).count(), cpu_seconds() - cpu};
}

Figures median(std::vector<Figures> all) {
  std::ranges::sort(all, {}, &Figures::wall_s);
  Figures middle = all[all.size() / 2];
  std::ranges::sort(all, {}, &Figures::cpu_s);
  middle.cpu_s = all[all.size() / 2].cpu_s;
  return middle;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const std::size_t rounds = bench::argument(argc, argv, 1, 3);
  std::vector<std::size_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(bench::argument(argc, argv, i, 50));
  if (counts.empty()) counts = {50, 500};

  fmt::print("git refresh: N small repositories, {} rounds each way (median), {} probes at once\n", rounds,
             app::kProbesAtOnce);
  std::fflush(stdout);
  bool all_within = true;
  for (std::size_t count : counts) {
    support::testing::TemporaryDirectory root("torvane-git-refresh");
    const auto folders = make_repositories(root.root(), count);
    auto storage = storage::Storage::open(root.root() / "torvane.sqlite", execution::failure);
    if (!storage) std::abort();
    auto runner = runner::Runner::create(*storage, [](const models::Run&) {});
    for (std::size_t i = 0; i < folders.size(); ++i) {
      models::Project project;
      project.id = fmt::format("p{}", i);
      project.name = folders[i].filename().string();
      project.path = folders[i].string();
      if (!(*storage)->save_project(project)) std::abort();
    }
    // First reads warm the file cache and store the git state once.
    app::GitMemory memory;
    if (!app::refresh_projects(*runner, memory)) std::abort();

    std::vector<Figures> before;
    std::vector<Figures> now;
    std::vector<Figures> first;
    for (std::size_t round = 0; round < rounds; ++round) {
      before.push_back(measured([&] {
        if (!refresh_before(*runner)) std::abort();
      }));
      now.push_back(measured([&] {
        if (!app::refresh_projects(*runner, memory)) std::abort();
      }));
      first.push_back(measured([&] {
        app::GitMemory nothing;
        if (!app::refresh_projects(*runner, nothing)) std::abort();
      }));
    }
    const Figures b = median(before);
    const Figures n = median(now);
    const Figures f = median(first);
    const double per_minute = 60 / kRefreshIntervalS;
    all_within = all_within && n.wall_s < kRefreshIntervalS && f.wall_s < kRefreshIntervalS;
    fmt::print("N={:>4}  before: {:6.2f} s, {:6.2f} CPU-s a refresh ({:5.2f} CPU-s/min)\n"
               "        now:    {:6.2f} s, {:6.2f} CPU-s a refresh ({:5.2f} CPU-s/min)   "
               "time {:.2f}x, CPU {:.2f}x; within the {:.0f}-s interval: {}\n",
               count, b.wall_s, b.cpu_s, b.cpu_s * per_minute, n.wall_s, n.cpu_s, n.cpu_s * per_minute,
               n.wall_s / b.wall_s, n.cpu_s / b.cpu_s, kRefreshIntervalS,
               n.wall_s < kRefreshIntervalS ? "yes" : "NO");
    fmt::print("        first:  {:6.2f} s, {:6.2f} CPU-s a refresh                      "
               "time {:.2f}x, CPU {:.2f}x; within the {:.0f}-s interval: {}\n",
               f.wall_s, f.cpu_s, f.wall_s / b.wall_s, f.cpu_s / b.cpu_s, kRefreshIntervalS,
               f.wall_s < kRefreshIntervalS ? "yes" : "NO");
    std::fflush(stdout);
  }
  return all_within ? 0 : 1;
}
