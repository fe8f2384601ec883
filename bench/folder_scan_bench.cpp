// The cost of a folder scan: projects::scan against the scan as it was, in
// one run, on two generated trees:
//   monorepo      one git repository holding a workspace root and 99
//                 packages (100 project folders, the scan's limit) of 40
//                 files each, a few of them changed;
//   side by side  100 small repositories in one folder (a ~/code).
// "before" is the scan loop as it stood: the walk, then detect() of each
// folder in turn, each running its own git probe. Prints per tree the wall
// time and CPU seconds (this process and every git it started) of one scan,
// median of the rounds, the ratios, and the git processes one scan starts
// (counted in a separate pass through a counting git on PATH, so the counter
// costs no time in the timed ones). Fails when a scan of the monorepo takes
// 3 s or more.
//
// Usage: folder_scan_bench [rounds]   (default: 3)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_input.hpp"
#include "projects/detect.hpp"
#include "projects/scan.hpp"
#include "support/program_path.hpp"
#include "support/temporary_directory_test_support.hpp"
#include "support/text.hpp"

namespace {

using namespace torvane;
using bench::cpu_seconds;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kGoalSeconds = 3;

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "folder_scan_bench: failed: {}\n", command);
    std::exit(1);
  }
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

constexpr std::string_view kCommit =
    "git -c user.name=Bench -c user.email=bench@example.invalid commit -q -m start";

fs::path make_monorepo(const fs::path& root) {
  const fs::path mono = root / "monorepo";
  write(mono / "package.json",
        R"({"name": "mono", "workspaces": ["packages/*"], "scripts": {"build": "x", "test": "y"}})");
  write(mono / ".gitignore", "node_modules/\n");
  for (int p = 0; p < 99; ++p) {
    const fs::path package = mono / "packages" / fmt::format("pkg-{:02}", p);
    write(package / "package.json",
          fmt::format(R"({{"name": "pkg-{}", "scripts": {{"build": "tsc", "test": "vitest"}},)"
                      R"( "devDependencies": {{"typescript": "5"}}}})",
                      p));
    for (int f = 0; f < 40; ++f) {
      write(package / "src" / fmt::format("module{}.ts", f), fmt::format("export const v{} = {};\n", f, f));
    }
    write(package / "node_modules" / "dep" / "index.js", "module.exports = 1;\n");
  }
  shell(fmt::format("cd '{}' && git init -q -b main && git add . && {} && "
                    "git remote add origin https://example.com/team/monorepo.git",
                    mono.string(), kCommit));
  for (int p = 0; p < 99; p += 10) {
    write(mono / "packages" / fmt::format("pkg-{:02}", p) / "src" / "module0.ts", "changed\n");
  }
  return mono;
}

fs::path make_side_by_side(const fs::path& root) {
  const fs::path code = root / "code";
  const fs::path model = root / "model";
  write(model / "package.json", R"({"name": "app", "scripts": {"dev": "vite"}})");
  for (int f = 0; f < 8; ++f) write(model / "src" / fmt::format("file{}.ts", f), "export {};\n");
  shell(fmt::format("cd '{}' && git init -q -b main && git add . && {}", model.string(), kCommit));
  fs::create_directories(code);
  for (int i = 0; i < 100; ++i) {
    fs::copy(model, code / fmt::format("app{:03}", i), fs::copy_options::recursive);
  }
  return code;
}

// The scan as it was: every recorded folder detected in turn.
std::vector<models::Project> scan_before(const std::string& root) {
  std::vector<std::string> folders;
  projects::scan_walk(root, 0, folders);
  std::vector<models::Project> projects;
  for (const std::string& folder : folders) {
    auto project = projects::detect(support::decode_lossy(folder));
    if (project) projects.push_back(std::move(*project));
  }
  return projects;
}

std::vector<models::Project> scan_now(const std::string& root) {
  auto projects = projects::scan(root);
  if (!projects) std::abort();
  return std::move(*projects);
}

struct Figures {
  double wall_s = 0;
  double cpu_s = 0;
};

template <typename Scan>
Figures measured(Scan scan, std::size_t& found) {
  const double cpu = cpu_seconds();
  const auto started = Clock::now();
  found = scan().size();
  return {std::chrono::duration<double>(Clock::now() - started).count(), cpu_seconds() - cpu};
}

Figures median(std::vector<Figures> all) {
  std::ranges::sort(all, {}, &Figures::wall_s);
  Figures middle = all[all.size() / 2];
  std::ranges::sort(all, {}, &Figures::cpu_s);
  middle.cpu_s = all[all.size() / 2].cpu_s;
  return middle;
}

// A git on PATH that appends one byte to a file for every start.
class GitCounter {
 public:
  explicit GitCounter(const fs::path& folder) : count_file_(folder / "gits") {
    const auto git = support::find_program("git");
    if (!git) std::abort();
    write(folder / "bin" / "git",
          fmt::format("#!/bin/sh\nprintf x >> '{}'\nexec '{}' \"$@\"\n", count_file_.string(), *git));
    fs::permissions(folder / "bin" / "git", fs::perms::owner_all);
    bin_ = (folder / "bin").string();
  }

  template <typename Scan>
  std::uintmax_t count(Scan scan) {
    std::ofstream(count_file_).flush();
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin_ + ":" + path).c_str(), 1);
    scan();
    ::setenv("PATH", path.c_str(), 1);
    return fs::file_size(count_file_);
  }

 private:
  fs::path count_file_;
  std::string bin_;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const std::size_t rounds = bench::argument(argc, argv, 1, 3);
  support::testing::TemporaryDirectory root("torvane-folder-scan");
  const std::pair<std::string, fs::path> trees[] = {
      {"monorepo", make_monorepo(root.root())},
      {"side by side", make_side_by_side(root.root())},
  };
  GitCounter counter(root.root() / "counter");

  fmt::print("folder scan: before (each folder detected in turn, a probe each) and now; "
             "{} rounds each way (median), {} probes at once\n",
             rounds, projects::kScanProbesAtOnce);
  bool within = true;
  for (const auto& [name, tree] : trees) {
    const std::string path = tree.string();
    std::size_t found_before = 0;
    std::size_t found_now = 0;
    scan_now(path);  // warms the file cache
    std::vector<Figures> before;
    std::vector<Figures> now;
    for (std::size_t round = 0; round < rounds; ++round) {
      before.push_back(measured([&] { return scan_before(path); }, found_before));
      now.push_back(measured([&] { return scan_now(path); }, found_now));
    }
    const std::uintmax_t gits_before = counter.count([&] { scan_before(path); });
    const std::uintmax_t gits_now = counter.count([&] { scan_now(path); });
    const Figures b = median(before);
    const Figures n = median(now);
    if (name == "monorepo") within = n.wall_s < kGoalSeconds;
    fmt::print("{:<12}  {} folders before, {} now\n"
               "  before: {:6.2f} s, {:6.2f} CPU-s a scan, {:5} git processes\n"
               "  now:    {:6.2f} s, {:6.2f} CPU-s a scan, {:5} git processes   "
               "time {:.3f}x, CPU {:.3f}x, processes {:.3f}x{}\n",
               name, found_before, found_now, b.wall_s, b.cpu_s, gits_before, n.wall_s, n.cpu_s,
               gits_now, n.wall_s / b.wall_s, n.cpu_s / b.cpu_s,
               static_cast<double>(gits_now) / static_cast<double>(gits_before),
               name == "monorepo" ? fmt::format("; within {:.0f} s: {}", kGoalSeconds,
                                                n.wall_s < kGoalSeconds ? "yes" : "NO")
                                  : "");
    std::fflush(stdout);
  }
  return within ? 0 : 1;
}
