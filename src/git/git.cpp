// Every git call lists the repository's filter drivers first and switches
// each one off, because status and the other probes would otherwise run the
// clean or process commands a checked-out repository configures. The
// overrides travel in git's GIT_CONFIG_KEY_<n>/GIT_CONFIG_VALUE_<n>
// environment rather than as "-c name=value": git splits "-c" at the first
// "=", so a driver named "a=b" would escape it.
#include "git/git.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/config_listing.hpp"
#include "git/head_subject.hpp"
#include "git/origin_url.hpp"
#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::git {

namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kFilterPattern = "^filter\\..*\\.(clean|smudge|process|required)$";

// An unsigned decimal with an optional leading "+"; 0 when it does not read.
std::uint64_t read_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return 0;
  return value;
}

// The deadline passed, before git started or while it ran.
struct OutOfTime {};

using Ran = std::expected<std::optional<support::Captured>, OutOfTime>;

// Runs git with what is left of the deadline; an empty capture when git
// could not start or failed to be read.
Ran run_until(const std::vector<std::string>& args, support::CaptureOptions options,
              Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::unexpected(OutOfTime{});
  options.limit = left;
  options.own_group = true;
  auto captured = support::capture("git", args, options);
  if (!captured && Clock::now() >= deadline) return std::unexpected(OutOfTime{});
  return captured;
}

// Configuration entries that blank every configured clean, smudge and
// process command named in `names` and make required filters optional, in
// the order git lists them, numbered after any the application's
// environment already sets.
Environment overrides_for(const std::vector<std::string_view>& names) {
  Environment overrides;
  std::uint64_t count = 0;
  if (const char* inherited = std::getenv("GIT_CONFIG_COUNT")) count = read_count(inherited);
  for (std::string_view name : names) {
    if (!name.starts_with("filter.")) continue;
    const std::string number = std::to_string(count++);
    overrides.emplace_back("GIT_CONFIG_KEY_" + number, std::string(name));
    overrides.emplace_back("GIT_CONFIG_VALUE_" + number,
                           name.ends_with(".required") ? "false" : "");
  }
  if (!overrides.empty()) overrides.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
  return overrides;
}

std::expected<Environment, OutOfTime> filter_overrides(const std::string& cwd, Deadline deadline) {
  support::CaptureOptions options;
  options.cwd = cwd;
  auto listed = run_until(
      {"config", "--null", "--name-only", "--get-regexp", std::string(kFilterPattern)}, options,
      deadline);
  if (!listed) return pass_on(listed);
  if (!*listed) return Environment();
  std::string names = support::decode_lossy((*listed)->output);
  std::vector<std::string_view> pieces;
  std::string_view rest = names;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    pieces.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return overrides_for(pieces);
}

// The listing an inspection starts with (see config_listing.hpp), run as the
// filter listing is, with the application's environment unchanged. Its
// entries (git exits with 1 when none matches), or none when it tells
// nothing: git could not start or did not understand (a git older than
// --show-scope).
std::expected<std::optional<std::vector<ConfigEntry>>, OutOfTime> list_configuration(
    const std::string& cwd, Deadline deadline) {
  support::CaptureOptions options;
  options.cwd = cwd;
  auto listed = run_until({"config", "--null", "--show-scope", "--show-origin", "--get-regexp",
                           std::string(kListingPattern)},
                          options, deadline);
  if (!listed) return pass_on(listed);
  if (!*listed) return std::nullopt;
  const auto& code = (*listed)->status.code;
  if (!code || (*code != 0 && *code != 1)) return std::nullopt;
  return read_listing((*listed)->output);
}

// The overrides for the filter entries of a listing; names are decoded as
// the filter listing decodes its output.
Environment overrides_for(const std::vector<ConfigEntry>& entries) {
  std::vector<std::string> names;
  for (const ConfigEntry& entry : entries) {
    if (entry.name.starts_with("filter.")) names.push_back(support::decode_lossy(entry.name));
  }
  return overrides_for(std::vector<std::string_view>(names.begin(), names.end()));
}

// The trimmed output of a git run; "" when git failed.
std::string output_of(const std::optional<support::Captured>& run) {
  if (!run || !run->status.success()) return std::string();
  return std::string(support::trim(support::decode_lossy(run->output)));
}

// One hardened git command, with the filter overrides already listed for
// its folder.
Ran run_probe(const std::string& cwd, const Environment& overrides,
              std::initializer_list<std::string_view> args, Deadline deadline) {
  // log.showSignature would make `log` run the repository's gpg.program.
  std::vector<std::string> arguments = {"-c", "core.fsmonitor=false", "-c",
                                        "core.hooksPath=/dev/null", "-c",
                                        "log.showSignature=false"};
  for (std::string_view arg : args) arguments.emplace_back(arg);
  support::CaptureOptions options;
  options.cwd = cwd;
  options.extra_environment = overrides;
  options.extra_environment.emplace_back("GIT_OPTIONAL_LOCKS", "0");
  return run_until(arguments, options, deadline);
}

std::expected<std::string, OutOfTime> probe_with(const std::string& cwd, const Environment& overrides,
                                                 std::initializer_list<std::string_view> args,
                                                 Deadline deadline) {
  auto run = run_probe(cwd, overrides, args, deadline);
  if (!run) return pass_on(run);
  return output_of(*run);
}

std::expected<std::string, OutOfTime> probe(const std::string& cwd,
                                 std::initializer_list<std::string_view> args, Deadline deadline) {
  auto overrides = filter_overrides(cwd, deadline);
  if (!overrides) return pass_on(overrides);
  return probe_with(cwd, *overrides, args, deadline);
}

// What one `status --porcelain=v2 --branch` says: the changed paths and,
// from its headers, what branch, rev-parse and rev-list would answer.
struct Status {
  std::uint64_t changes = 0;
  std::string commit;    // "" on an unborn branch
  bool unborn = false;
  std::string branch;    // "" on a detached HEAD
  bool detached_or_named_so = false;  // "(detached)": a branch may carry that name
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
};

Status read_status(std::string_view text) {
  Status status;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with("# ")) {
      // Every entry is one line (paths with a newline are quoted).
      if (!line.empty()) ++status.changes;
      continue;
    }
    line.remove_prefix(2);
    auto space = line.find(' ');
    std::string_view key = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "branch.oid") {
      if (value == "(initial)") status.unborn = true;
      else status.commit = std::string(value);
    } else if (key == "branch.head") {
      if (value == "(detached)") status.detached_or_named_so = true;
      else status.branch = std::string(value);
    } else if (key == "branch.ab") {
      auto words = support::split_whitespace(value);
      if (words.size() > 0) status.ahead = read_count(words[0]);
      if (words.size() > 1 && words[1].starts_with('-')) status.behind = read_count(words[1].substr(1));
    }
  }
  return status;
}

}  // namespace

std::string git(const std::string& cwd, std::initializer_list<std::string_view> args,
                Deadline deadline) {
  return probe(cwd, args, deadline).value_or(std::string());
}

std::string git(const std::string& cwd, std::initializer_list<std::string_view> args) {
  return git(cwd, args, Clock::now() + kProbeLimit);
}

// One configuration listing serves the folder's probes, and one status
// answers for the branch, commit, changes and upstream counts (its --branch
// headers are what branch, rev-parse and rev-list would print). The listing
// also tells, in most repositories, what `remote get-url origin` prints,
// and with `known` the subject of a commit read before stands while HEAD
// still names it: two git processes for a folder whose HEAD did not move,
// three or four otherwise, where six separate probes start twelve. Where
// status cannot answer (a bare repository) the separate probes do.
namespace {

// The folder is not there (or is no folder): nothing of it can be read.
bool folder_gone(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

// The empty state of a folder outside any repository, or of one gone.
Inspection empty_state(bool gone) {
  Inspection inspection;
  inspection.info.emplace();
  inspection.sources.gone = gone;
  inspection.sources.outside_repository = !gone;
  return inspection;
}

// What git ignores in the working tree at `top`, as `ls-files` lists it
// (a folder it ignores whole is one entry ending in "/", not entered);
// none when git failed. It reads names and ignore rules only, never a
// file's content, so no filter can run.
std::expected<std::optional<std::vector<std::string>>, OutOfTime> list_ignored(
    const std::string& top, const Environment& overrides, Deadline deadline) {
  auto run = run_probe(top, overrides,
                       {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"},
                       deadline);
  if (!run) return pass_on(run);
  if (!*run || !(*run)->status.success()) return std::nullopt;
  std::vector<std::string> paths;
  std::string_view rest = (*run)->output;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    if (end == std::string_view::npos) break;  // cut short: not a whole entry
    if (end > 0) paths.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return paths;
}

Inspection probe_folder(const std::string& path, HeadSubject& known, Deadline deadline,
                        ChangeWatch* watch) {
  if (!may_be_in_repository(path)) {
    // Nothing above says repository: git need only confirm it, once.
    auto asked = run_probe(path, {}, {"rev-parse", "--git-dir"}, deadline);
    if (!asked || !*asked || (*asked)->status.signal) return {};
    if (!(*asked)->status.success()) return empty_state(false);
  }
  Inspection inspection;
  models::GitInfo& info = inspection.info.emplace();
  auto listing = list_configuration(path, deadline);
  if (!listing) return {};
  const std::vector<ConfigEntry> entries = listing->value_or(std::vector<ConfigEntry>());
  Environment overrides = overrides_for(entries);
  if (!listing->has_value()) {
    // The filters must still be switched off: the plain listing names them.
    auto plain = filter_overrides(path, deadline);
    if (!plain) return {};
    overrides = std::move(*plain);
  }
  if (watch) {
    if (auto top = watch->tree_to_list(path)) {
      auto ignored = list_ignored(*top, overrides, deadline);
      if (!ignored) return {};
      watch->watch_tree(path, ignored->has_value() ? &**ignored : nullptr);
    }
  }
  // Submodules are compared by commit only: looking inside one for dirt runs
  // git there, under that submodule's own filters.
  auto status_run = run_probe(path, overrides,
                              {"status", "--porcelain=v2", "--branch", "--ahead-behind",
                               "--ignore-submodules=dirty"},
                              deadline);
  // Out of time, or no git to run (or killed): nothing is known.
  if (!status_run || !*status_run || (*status_run)->status.signal) return {};
  const std::optional<std::string> status = output_of(*status_run);
  const bool in_worktree = !status->empty();
  // What the listing tells holds only where git ran as it runs for status.
  const bool listed = listing->has_value() && in_worktree;
  bool unborn = false;
  if (in_worktree) {
    Status read = read_status(*status);
    info.changes = read.changes;
    info.commit = std::move(read.commit);
    info.branch = std::move(read.branch);
    info.ahead = read.ahead;
    info.behind = read.behind;
    unborn = read.unborn;
    if (read.detached_or_named_so) {
      auto branch = probe_with(path, overrides, {"branch", "--show-current"}, deadline);
      if (!branch) return {};
      info.branch = std::move(*branch);
    }
  } else {
    auto counts = probe_with(path, overrides,
                             {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}, deadline);
    auto branch = probe_with(path, overrides, {"branch", "--show-current"}, deadline);
    auto commit = probe_with(path, overrides, {"rev-parse", "HEAD"}, deadline);
    if (!counts || !branch || !commit) return {};
    auto words = support::split_whitespace(*counts);
    if (words.size() > 0) info.ahead = read_count(words[0]);
    if (words.size() > 1) info.behind = read_count(words[1]);
    info.branch = std::move(*branch);
    info.commit = std::move(*commit);
  }

  const std::optional<std::string> common = listed ? common_directory(entries, path) : std::nullopt;
  const std::optional<std::string> settings =
      listed ? subject_settings(entries) : std::nullopt;
  if (unborn) {
    // log fails without a commit.
  } else if (listed && !info.commit.empty() && known.commit == info.commit && settings &&
             known.settings == *settings && common && no_replacements(*common)) {
    info.message = known.subject;
  } else {
    // The commit log printed comes with its subject: what is kept belongs to
    // that commit even when HEAD moved since status read it. A subject read
    // through a replacement is not kept.
    const bool keep = settings && common && no_replacements(*common);
    auto logged = probe_with(path, overrides, {"log", "-1", "--format=%H%n%s"}, deadline);
    if (!logged) return {};
    auto newline = logged->find('\n');
    const std::string commit = logged->substr(0, newline);
    info.message = newline == std::string::npos
                       ? std::string()
                       : std::string(support::trim(std::string_view(*logged).substr(newline + 1)));
    known = {};
    if (keep && !commit.empty() && no_replacements(*common)) {
      known = {commit, info.message, *settings};
    }
  }

  std::optional<std::string> url = listed ? origin_url(entries, common) : std::nullopt;
  if (url) {
    // As get-url would print it, read back as a probe reads its output.
    const std::string printed(support::trim(support::decode_lossy(*url + "\n")));
    inspection.origin = !printed.empty();
    info.remote = safe_remote(printed);
  } else {
    auto remote = probe_with(path, overrides, {"remote", "get-url", "origin"}, deadline);
    if (!remote) return {};
    inspection.origin = !remote->empty();
    info.remote = safe_remote(*remote);
  }
  if (listing->has_value()) {
    inspection.sources.git_directory = common_directory(entries, path);
    inspection.sources.files = read_files(entries, path);
  }
  return inspection;
}

}  // namespace

Inspection inspect_for_refresh(const std::string& path, HeadSubject& known,
                               std::chrono::milliseconds limit, ChangeWatch* watch) {
  if (folder_gone(path)) return empty_state(true);
  Inspection inspection = probe_folder(path, known, Clock::now() + limit, watch);
  // Gone while git read it: as definite as gone before.
  if (!inspection.info && folder_gone(path)) return empty_state(true);
  return inspection;
}

models::GitInfo inspect(const std::string& path, HeadSubject& known, std::chrono::milliseconds limit) {
  return inspect_for_refresh(path, known, limit).info.value_or(models::GitInfo{});
}

State inspect_state(const std::string& path, std::chrono::milliseconds limit) {
  HeadSubject none;
  Inspection inspection = inspect_for_refresh(path, none, limit);
  if (!inspection.info) return {};
  return {std::move(*inspection.info), inspection.origin};
}

models::GitInfo inspect(const std::string& path, std::chrono::milliseconds limit) {
  HeadSubject none;
  return inspect(path, none, limit);
}

}  // namespace torvane::git
