// Every git call lists the repository's filter drivers first and switches
// each one off, because status and the other probes would otherwise run the
// clean or process commands a checked-out repository configures.
#include "git/git.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::git {

namespace {

constexpr std::string_view kFilterPattern = "^filter\\..*\\.(clean|smudge|process|required)$";

// "-c" pairs that blank every configured clean, smudge and process command
// and make required filters optional, in the order git lists them.
std::vector<std::string> filter_overrides(const std::string& cwd) {
  std::vector<std::string> overrides;
  support::CaptureOptions options;
  options.cwd = cwd;
  auto listed = support::capture(
      "git", {"config", "--null", "--name-only", "--get-regexp", std::string(kFilterPattern)},
      options);
  if (!listed) return overrides;
  std::string names = support::decode_lossy(listed->output);
  std::string_view rest = names;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!piece.starts_with("filter.")) continue;
    overrides.emplace_back("-c");
    overrides.emplace_back(std::string(piece) + (piece.ends_with(".required") ? "=false" : "="));
  }
  return overrides;
}

// An unsigned decimal with an optional leading "+"; 0 when it does not read.
std::uint64_t read_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return 0;
  return value;
}

}  // namespace

std::string git(const std::string& cwd, std::initializer_list<std::string_view> args) {
  std::vector<std::string> arguments = filter_overrides(cwd);
  // log.showSignature would make `log` run the repository's gpg.program.
  for (std::string_view fixed : {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                 "-c", "log.showSignature=false"}) {
    arguments.emplace_back(fixed);
  }
  for (std::string_view arg : args) arguments.emplace_back(arg);
  support::CaptureOptions options;
  options.cwd = cwd;
  options.extra_environment = {{"GIT_OPTIONAL_LOCKS", "0"}};
  auto run = support::capture("git", arguments, options);
  if (!run || !run->status.success()) return {};
  return std::string(support::trim(support::decode_lossy(run->output)));
}

models::GitInfo inspect(const std::string& path) {
  models::GitInfo info;
  // Submodules are compared by commit only: looking inside one for dirt runs
  // git there, under that submodule's own filters.
  std::string status = git(path, {"status", "--porcelain", "--ignore-submodules=dirty"});
  if (!status.empty()) {
    info.changes = 1;
    for (char c : status) info.changes += c == '\n';
  }
  std::string counts = git(path, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
  auto words = support::split_whitespace(counts);
  if (words.size() > 0) info.ahead = read_count(words[0]);
  if (words.size() > 1) info.behind = read_count(words[1]);
  info.branch = git(path, {"branch", "--show-current"});
  info.commit = git(path, {"rev-parse", "HEAD"});
  info.message = git(path, {"log", "-1", "--format=%s"});
  info.remote = safe_remote(git(path, {"remote", "get-url", "origin"}));
  return info;
}

}  // namespace torvane::git
