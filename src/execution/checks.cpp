// The check table. The checks run in the table's order, each adding its
// records (none when its condition does not hold); a check marked
// kInDirectory runs only when the working directory resolved.
#include "execution/checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "execution/artifacts.hpp"
#include "execution/command_analysis.hpp"
#include "execution/disk_space.hpp"
#include "execution/policy.hpp"
#include "execution/tool_lookup.hpp"
#include "execution/working_directory.hpp"
#include "git/git.hpp"
#include "support/file_read.hpp"
#include "support/json/value.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

namespace torvane::execution {

namespace fs = std::filesystem;
using models::CheckResult;
using models::PreflightCheck;

namespace {

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
std::uint64_t now_ms() {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The count is signed; a clock set before the epoch gives a negative value, which a cast would
  // wrap to a huge number, so 0 is returned instead.
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

// What the checks read. Two facts are found by one check for those after it:
// the directory check resolves `cwd`, the git check reads `git` (once, so the
// branch rule compares with the branch the git record shows).
struct Subject {
  const models::Project& project;
  const models::Preset& preset;
  // The launch PATH, ":" separated, that find_tool searches.
  std::string_view search_path;
  // The command split once by command_words; the tool list and shell analysis both read its first
  // word.
  std::vector<std::string_view> words;
  // Stays empty until working_directory resolves it. Checks marked kDirectory dereference it
  // without testing, because checks() skips them while it is empty.
  std::optional<fs::path> cwd;
  // Filled by git_state and read by deployment_branch, which comes later in kChecks; when
  // git_state finds no repository, the branch stays empty.
  models::GitInfo git;
};

// When a check's duration starts: before its work (and, for a check of
// several records, again after each record), or when the record is made.
enum class Clock { kFromStart, kAtRecord };

// Which projects a check looks at: every one, or those whose working
// directory resolved.
enum class Needs { kNothing, kDirectory };

// Makes the records of one check: under the check's id, or for a check of one
// record per entry, the id followed by the entry.
class Recorder {
 public:
  // started_ is read here, right before checks() calls the check's function, so a kFromStart
  // duration includes that check's work.
  Recorder(std::vector<PreflightCheck>& records, std::string_view id, Clock clock)
      : records_(records), id_(id), clock_(clock), started_(now_ms()) {}

  void add(std::string description, CheckResult result, std::string explanation,
           std::string resolution) {
    add_for("", std::move(description), result, std::move(explanation), std::move(resolution));
  }

  void add_for(std::string_view entry, std::string description, CheckResult result,
               std::string explanation, std::string resolution) {
    const std::uint64_t now = now_ms();
    // Under kFromStart, the duration counts from construction or from this check's previous
    // record; under kAtRecord, `from` equals `now`, so the duration is 0.
    const std::uint64_t from = clock_ == Clock::kFromStart ? started_ : now;
    // The id is the check's id followed by the entry, for example "env:" and "HOME" give
    // "env:HOME"; add passes "" so single-record ids stay bare. The guard gives 0 if the clock
    // stepped back.
    records_.push_back({fmt::format("{}{}", id_, entry), std::move(description), result,
                        std::move(explanation), std::move(resolution), now > from ? now - from : 0});
    // Restarting after each record means the next record of a multi-record check (env:, tool:)
    // measures only its own work, not the records before it.
    started_ = now_ms();
  }

 private:
  std::vector<PreflightCheck>& records_;
  // A view of the id in the static kChecks table.
  std::string_view id_;
  Clock clock_;
  std::uint64_t started_;
};

// A variable counts only when it is set and non-empty, so an exported empty value is reported as
// missing.
bool variable_is_set(const std::string& name) {
  // A name holding "=" would match another variable's "NAME=value" entry.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0';
}

// A regular file (links followed) that opens for reading; O_NONBLOCK so that
// a FIFO swapped in after the check cannot hold the open.
bool is_readable_file(const fs::path& path) {
  struct stat info{};
  // stat follows links, so a link to a regular file passes, while a folder, FIFO or device fails
  // before any open.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // Only whether the open succeeds matters; UniqueFd closes the descriptor on return and nothing
  // is read.
  return static_cast<bool>(fd);
}

bool is_readable_local_file(const fs::path& cwd, std::string_view relative) {
  // local_path rejects entries that leave the working directory, so those count as unreadable,
  // just like missing ones.
  auto resolved = local_path(cwd, relative);
  return resolved && is_readable_file(*resolved);
}

bool exists_following_links(const fs::path& path) {
  struct stat info{};
  // stat follows links, so a dangling link counts as absent and a link to an existing target
  // counts as present.
  return ::stat(path.c_str(), &info) == 0;
}

// Read only when it is a regular file of at most 1 MiB: a FIFO or a device
// named package.json must not hang preflight.
bool declares_package_script(const fs::path& cwd, const std::string& script) {
  // Over the 1 MiB limit or not a regular file, no text comes back, and the script counts as
  // undeclared.
  auto text = support::read_regular_file((cwd / "package.json").string(), kPackageJsonMaxBytes);
  if (!text) return false;
  auto document = json::parse(*text);
  if (!document) return false;
  const json::Value* scripts = document->find("scripts");
  // Each failure along the way (no text, invalid JSON, "scripts" missing or not an object, a body
  // that is not a string or is blank) gives false, which the check reports as a warning.
  if (scripts == nullptr || !scripts->is_object()) return false;
  const json::Value* body = scripts->find(script);
  return body != nullptr && body->is_string() && !support::trim(body->text()).empty();
}

// The declared tools, then the command's first word when it names a program.
std::vector<std::string> tool_list(const models::Preset& preset,
                                   const std::vector<std::string_view>& words) {
  std::vector<std::string> tools = preset.policy.required_tools;
  // The first word is added only when it is a plain program name, not a shell builtin and not
  // already declared. Declared tools keep their order and the command's program comes last, so
  // declaring "node" for "node server.js" gives one tool:node record.
  if (!words.empty() && is_plain_word(words[0]) && !is_shell_builtin(words[0]) &&
      std::ranges::find(tools, words[0]) == tools.end()) {
    tools.emplace_back(words[0]);
  }
  return tools;
}

CheckResult pass_or(bool passes, CheckResult otherwise) {
  return passes ? CheckResult::kPass : otherwise;
}

void working_directory(Subject& subject, Recorder& record) {
  auto resolved = cwd(subject.project, subject.preset);
  // A failure leaves subject.cwd empty, which makes checks() skip every later kDirectory check.
  if (resolved) subject.cwd = *resolved;
  // The explanation is the resolved path on success and the resolver's own error text otherwise.
  record.add("Project and working directory", pass_or(resolved.has_value(), CheckResult::kBlocked),
             resolved ? path_text(*resolved) : resolved.error(),
             "Choose an accessible directory inside the project.");
}

void definition(Subject& subject, Recorder& record) {
  auto valid = validate_policy(subject.preset);
  // validate_policy's error text, such as an unknown risk level, becomes the explanation of the
  // blocked record.
  record.add("Approved action configuration", pass_or(valid.has_value(), CheckResult::kBlocked),
             valid ? "Saved shell action is valid; shell scripts run only after confirmation."
                   : valid.error(),
             "Edit this action's configuration.");
}

void command_impact(Subject& subject, Recorder& record) {
  // At most one record, however many destructive markers the command holds.
  if (!has_destructive_marker(subject.preset.command)) return;
  record.add("Potentially destructive shell operation", CheckResult::kWarning,
             "Command analysis found an operation that can remove or replace data. This analysis "
             "is advisory and cannot prove a command safe.",
             "Review affected resources and rollback instructions; set an explicit destructive "
             "risk policy.");
}

// The required names, then the host names of the bindings.
void environment(Subject& subject, Recorder& record) {
  // Required names come first, then each binding's host name; the child-side name is not looked
  // up. A name in both lists gives two records with the same id.
  std::vector<std::string> variables = subject.preset.policy.required_env;
  for (const auto& [child, host] : subject.preset.env) variables.push_back(host);
  for (const auto& name : variables) {
    const bool present = variable_is_set(name);
    // The explanation carries only the name and present or missing, never the value.
    record.add_for(name, "Required environment variable", pass_or(present, CheckResult::kBlocked),
                   name + (present ? ": present (value hidden)" : ": missing"),
                   "Export this variable before launching Torvane.");
  }
}

void tools(Subject& subject, Recorder& record) {
  for (const auto& tool : tool_list(subject.preset, subject.words)) {
    // This check needs no directory, so subject.cwd may be empty here; a relative program such as
    // ./bin/run is then reported blocked.
    const bool found = find_tool(tool, subject.cwd, subject.search_path);
    record.add_for(tool, "Required executable", pass_or(found, CheckResult::kBlocked),
                   tool + (found ? ": available" : ": not found or not executable"),
                   "Install the tool or correct the desktop launch PATH.");
  }
}

void shell_analysis(Subject& subject, Recorder& record) {
  // A record appears only when there is no first word (an empty or blank command) or the first
  // word is not a plain name, such as "$RUNNER" or "FOO=1".
  if (!subject.words.empty() && is_plain_word(subject.words[0])) return;
  record.add("Shell command analysis", CheckResult::kSkipped,
             "Complex shell expression; declare required tools and files explicitly.",
             "Review the complete shell command.");
}

void disk_space(Subject& subject, Recorder& record) {
  const auto& preset = subject.preset;
  // Categories compare exactly, so "deploy" does not count; any expected artifact brings the check
  // in whatever the category.
  if (preset.category != "Build" && preset.category != "Deploy" &&
      preset.policy.expected_artifacts.empty()) {
    return;
  }
  // assess_disk_space chooses the result and the explanation from the free bytes on the working
  // directory's volume.
  auto finding = assess_disk_space(available_bytes(*subject.cwd));
  record.add("Available disk space", finding.result, finding.explanation,
             "Free space or choose another project volume before a large build.");
}

void interpreter_script_readable(Subject& subject, Recorder& record) {
  // No record unless interpreter_script finds a script argument in the command.
  auto script = interpreter_script(subject.preset.command);
  if (!script) return;
  const bool readable = is_readable_local_file(*subject.cwd, *script);
  record.add("Interpreter script", pass_or(readable, CheckResult::kBlocked),
             *script + (readable ? ": readable" : ": missing or inaccessible"),
             "Correct the script path or working directory.");
}

void package_script_declared(Subject& subject, Recorder& record) {
  auto script = package_script(subject.preset.command);
  if (!script) return;
  const bool declared = declares_package_script(*subject.cwd, *script);
  // A missing script gives a warning rather than a block, since workspace or package-manager
  // resolution may still find it.
  record.add("Package script", pass_or(declared, CheckResult::kWarning),
             "Script " + *script +
                 (declared ? ": declared in package.json"
                           : ": not found in this directory; workspace or package-manager "
                             "resolution may differ"),
             "Check the script name, working directory and workspace options.");
}

void required_files(Subject& subject, Recorder& record) {
  for (const auto& file : subject.preset.policy.required_files) {
    // Missing, unreadable, non-regular and outside-project files all block alike.
    const bool readable = is_readable_local_file(*subject.cwd, file);
    record.add_for(file, "Required configuration or script", pass_or(readable, CheckResult::kBlocked),
                   file + (readable ? ": readable" : ": missing, inaccessible or outside project"),
                   "Restore the required file.");
  }
}

void artifacts(Subject& subject, Recorder& record) {
  const fs::path& cwd = *subject.cwd;
  const char* description = "Expected output and preservation";
  const char* resolution =
      "Use a project-relative output path. Existing output is backed up before execution.";
  for (const auto& entry : subject.preset.policy.expected_artifacts) {
    // The cases are tried in order: unresolvable (blocked, resolver's text), reserved (the working
    // directory or the backups folder, blocked), existing (warning, a backup is needed), otherwise
    // pass.
    auto resolved = local_path(cwd, entry);
    if (!resolved) {
      record.add_for(entry, description, CheckResult::kBlocked, resolved.error(), resolution);
    } else if (is_reserved_artifact_path(cwd, *resolved)) {
      record.add_for(entry, description, CheckResult::kBlocked,
                     "Artifact path must name a specific output", resolution);
    } else if (exists_following_links(*resolved)) {
      record.add_for(entry, description, CheckResult::kWarning,
                     entry + " exists; a verified timestamped copy is required before launch.",
                     resolution);
    } else {
      record.add_for(entry, description, CheckResult::kPass,
                     entry + " must exist after successful exit.", resolution);
    }
  }
}

void git_state(Subject& subject, Recorder& record) {
  // Whether origin exists, not whether it is a web address: a clone of a
  // local path or over SSH has a remote that fetch and pull use.
  git::State state = git::inspect_state(subject.cwd->string());
  // The info is stored before the branch is read, so the deployment-branch record compares against
  // the branch this record shows.
  subject.git = std::move(state.info);
  const models::GitInfo& git = subject.git;
  // With neither a branch nor a commit, the folder is treated as no repository, and the record
  // gets a different description and an empty resolution.
  if (git.branch.empty() && git.commit.empty()) {
    record.add("Git state", CheckResult::kSkipped,
               "No readable Git branch; this may not be a Git repository.", "");
    return;
  }
  record.add("Git branch and working tree",
             git.changes > 0 || git.branch.empty() ? CheckResult::kWarning : CheckResult::kPass,
             fmt::format("Branch: {}; changed/untracked entries: {}; remote: {}", git.branch,
                         git.changes, state.origin ? "configured" : "none"),
             "Review uncommitted changes before proceeding.");
}

void deployment_branch(Subject& subject, Recorder& record) {
  const std::string& branch = subject.preset.policy.deployment_branch;
  if (branch.empty()) return;
  // If git_state found no branch, the empty branch never equals a non-empty policy branch, so the
  // record blocks.
  record.add("Deployment branch policy", pass_or(subject.git.branch == branch, CheckResult::kBlocked),
             "Required branch: " + branch, "Check out the configured deployment branch.");
}

void deployment_target(Subject& subject, Recorder& record) {
  const auto& preset = subject.preset;
  if (preset.category != "Deploy") return;
  // A target of only whitespace blocks, though the explanation repeats the raw text.
  record.add("Deployment target",
             pass_or(!support::trim(preset.environment).empty(), CheckResult::kBlocked),
             "Target: " + preset.environment, "Set an explicit target environment.");
}

void deployment_auth(Subject& subject, Recorder& record) {
  if (subject.preset.category != "Deploy") return;
  // Deploy actions always get this skipped record, which tells the user to verify login by hand.
  record.add("Provider authentication", CheckResult::kSkipped,
             "Provider-specific authentication is not probed automatically. Declare required "
             "environment names and configuration files; provider rejection is captured from "
             "execution.",
             "Verify the provider's login context before deploying.");
}

// One row of the table: the record id or id prefix, whether a resolved directory is required, the
// duration rule and the function to run.
struct Check {
  std::string_view id;
  Needs needs;
  Clock clock;
  void (*run)(Subject&, Recorder&);
};

// Table order is record order. directory must stay before every kDirectory check because it sets
// subject.cwd, and git before deployment-branch because it sets subject.git.
const std::array<Check, 15> kChecks{{
    {"directory", Needs::kNothing, Clock::kFromStart, working_directory},
    {"definition", Needs::kNothing, Clock::kFromStart, definition},
    {"command-impact", Needs::kNothing, Clock::kAtRecord, command_impact},
    {"env:", Needs::kNothing, Clock::kAtRecord, environment},
    {"tool:", Needs::kNothing, Clock::kFromStart, tools},
    {"shell-analysis", Needs::kNothing, Clock::kAtRecord, shell_analysis},
    {"disk-space", Needs::kDirectory, Clock::kAtRecord, disk_space},
    {"script-file", Needs::kDirectory, Clock::kAtRecord, interpreter_script_readable},
    {"package-script", Needs::kDirectory, Clock::kAtRecord, package_script_declared},
    {"file:", Needs::kDirectory, Clock::kAtRecord, required_files},
    {"artifact:", Needs::kDirectory, Clock::kAtRecord, artifacts},
    {"git", Needs::kDirectory, Clock::kFromStart, git_state},
    {"deployment-branch", Needs::kDirectory, Clock::kAtRecord, deployment_branch},
    {"deployment-target", Needs::kNothing, Clock::kAtRecord, deployment_target},
    {"deployment-auth", Needs::kNothing, Clock::kAtRecord, deployment_auth},
}};

}  // namespace

std::vector<PreflightCheck> checks(const models::Project& project, const models::Preset& preset,
                                   std::string_view search_path) {
  std::vector<PreflightCheck> records;
  // cwd and git start empty and are filled by the directory and git checks as the loop reaches
  // them.
  Subject subject{project, preset, search_path, command_words(preset.command), std::nullopt, {}};
  for (const Check& check : kChecks) {
    // Skipping here is what keeps later dereferences of subject.cwd valid.
    if (check.needs == Needs::kDirectory && !subject.cwd) continue;
    // A new Recorder for each check gives each one its own id, duration rule and start time.
    Recorder record(records, check.id, check.clock);
    check.run(subject, record);
  }
  return records;
}

}  // namespace torvane::execution
