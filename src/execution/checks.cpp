#include "execution/checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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
using models::PreflightCheck;

namespace {

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
std::uint64_t now_ms() {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

class Recorder {
 public:
  explicit Recorder(std::vector<PreflightCheck>& records) : records_(records) {}

  // Records one check timed from `started` (by default: now).
  void add(std::string id, std::string description, models::CheckResult result, std::string explanation,
           std::string resolution, std::optional<std::uint64_t> started = std::nullopt) {
    const std::uint64_t now = now_ms();
    const std::uint64_t from = started.value_or(now);
    records_.push_back({std::move(id), std::move(description), result,
                        std::move(explanation), std::move(resolution), now > from ? now - from : 0});
  }

 private:
  std::vector<PreflightCheck>& records_;
};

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
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return static_cast<bool>(fd);
}

bool is_readable_local_file(const fs::path& cwd, std::string_view relative) {
  auto resolved = local_path(cwd, relative);
  return resolved && is_readable_file(*resolved);
}

bool exists_following_links(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

// Read only when it is a regular file of at most 1 MiB: a FIFO or a device
// named package.json must not hang preflight.
bool declares_package_script(const fs::path& cwd, const std::string& script) {
  auto text = support::read_regular_file((cwd / "package.json").string(), kPackageJsonMaxBytes);
  if (!text) return false;
  auto document = json::parse(*text);
  if (!document) return false;
  const json::Value* scripts = document->find("scripts");
  if (scripts == nullptr || !scripts->is_object()) return false;
  const json::Value* body = scripts->find(script);
  return body != nullptr && body->is_string() && !support::trim(body->text()).empty();
}

std::vector<std::string> tool_list(const models::Preset& preset,
                                   const std::vector<std::string_view>& words) {
  std::vector<std::string> tools = preset.policy.required_tools;
  if (!words.empty() && is_plain_word(words[0]) && !is_shell_builtin(words[0]) &&
      std::ranges::find(tools, words[0]) == tools.end()) {
    tools.emplace_back(words[0]);
  }
  return tools;
}

void artifact_check(Recorder& record, const fs::path& cwd, const std::string& entry) {
  const std::string id = "artifact:" + entry;
  const char* description = "Expected output and preservation";
  const char* resolution =
      "Use a project-relative output path. Existing output is backed up before execution.";
  auto resolved = local_path(cwd, entry);
  if (!resolved) {
    record.add(id, description, models::CheckResult::kBlocked, resolved.error(), resolution);
  } else if (is_reserved_artifact_path(cwd, *resolved)) {
    record.add(id, description, models::CheckResult::kBlocked, "Artifact path must name a specific output", resolution);
  } else if (exists_following_links(*resolved)) {
    record.add(id, description, models::CheckResult::kWarning,
               entry + " exists; a verified timestamped copy is required before launch.", resolution);
  } else {
    record.add(id, description, models::CheckResult::kPass, entry + " must exist after successful exit.", resolution);
  }
}

}  // namespace

std::vector<PreflightCheck> checks(const models::Project& project, const models::Preset& preset,
                                   std::string_view search_path) {
  std::vector<PreflightCheck> records;
  Recorder record(records);
  const auto& policy = preset.policy;
  const auto words = command_words(preset.command);

  // 1. directory
  std::uint64_t started = now_ms();
  auto resolved = execution::cwd(project, preset);
  const std::optional<fs::path> cwd = resolved ? std::optional(*resolved) : std::nullopt;
  record.add("directory", "Project and working directory", cwd ? models::CheckResult::kPass : models::CheckResult::kBlocked,
             cwd ? path_text(*cwd) : resolved.error(),
             "Choose an accessible directory inside the project.", started);

  // 2. definition
  started = now_ms();
  auto valid = validate_policy(preset);
  record.add("definition", "Approved action configuration", valid ? models::CheckResult::kPass : models::CheckResult::kBlocked,
             valid ? "Saved shell action is valid; shell scripts run only after confirmation."
                   : valid.error(),
             "Edit this action's configuration.", started);

  // 3. command-impact
  if (has_destructive_marker(preset.command)) {
    record.add("command-impact", "Potentially destructive shell operation", models::CheckResult::kWarning,
               "Command analysis found an operation that can remove or replace data. This analysis "
               "is advisory and cannot prove a command safe.",
               "Review affected resources and rollback instructions; set an explicit destructive "
               "risk policy.");
  }

  // 4. env: required names, then the host names of the bindings
  std::vector<std::string> variables = policy.required_env;
  for (const auto& [child, host] : preset.env) variables.push_back(host);
  for (const auto& name : variables) {
    const bool present = variable_is_set(name);
    record.add("env:" + name, "Required environment variable", present ? models::CheckResult::kPass : models::CheckResult::kBlocked,
               name + (present ? ": present (value hidden)" : ": missing"),
               "Export this variable before launching Torvane.");
  }

  // 5. tool:
  for (const auto& tool : tool_list(preset, words)) {
    started = now_ms();
    const bool found = find_tool(tool, cwd, search_path);
    record.add("tool:" + tool, "Required executable", found ? models::CheckResult::kPass : models::CheckResult::kBlocked,
               tool + (found ? ": available" : ": not found or not executable"),
               "Install the tool or correct the desktop launch PATH.", started);
  }

  // 6. shell-analysis
  if (words.empty() || !is_plain_word(words[0])) {
    record.add("shell-analysis", "Shell command analysis", models::CheckResult::kSkipped,
               "Complex shell expression; declare required tools and files explicitly.",
               "Review the complete shell command.");
  }

  if (cwd) {
    // 7. disk-space
    if (preset.category == "Build" || preset.category == "Deploy" ||
        !policy.expected_artifacts.empty()) {
      auto finding = assess_disk_space(available_bytes(*cwd));
      record.add("disk-space", "Available disk space", finding.result, finding.explanation,
                 "Free space or choose another project volume before a large build.");
    }

    // 8. script-file
    if (auto script = interpreter_script(preset.command)) {
      const bool readable = is_readable_local_file(*cwd, *script);
      record.add("script-file", "Interpreter script", readable ? models::CheckResult::kPass : models::CheckResult::kBlocked,
                 *script + (readable ? ": readable" : ": missing or inaccessible"),
                 "Correct the script path or working directory.");
    }

    // 9. package-script
    if (auto script = package_script(preset.command)) {
      const bool declared = declares_package_script(*cwd, *script);
      record.add("package-script", "Package script", declared ? models::CheckResult::kPass : models::CheckResult::kWarning,
                 "Script " + *script +
                     (declared ? ": declared in package.json"
                               : ": not found in this directory; workspace or package-manager "
                                 "resolution may differ"),
                 "Check the script name, working directory and workspace options.");
    }

    // 10. file:
    for (const auto& file : policy.required_files) {
      const bool readable = is_readable_local_file(*cwd, file);
      record.add("file:" + file, "Required configuration or script", readable ? models::CheckResult::kPass : models::CheckResult::kBlocked,
                 file + (readable ? ": readable" : ": missing, inaccessible or outside project"),
                 "Restore the required file.");
    }

    // 11. artifact:
    for (const auto& entry : policy.expected_artifacts) artifact_check(record, *cwd, entry);

    // 12. git
    started = now_ms();
    const models::GitInfo git = git::inspect(cwd->string());
    if (git.branch.empty() && git.commit.empty()) {
      record.add("git", "Git state", models::CheckResult::kSkipped, "No readable Git branch; this may not be a Git repository.",
                 "", started);
    } else {
      record.add("git", "Git branch and working tree",
                 git.changes > 0 || git.branch.empty() ? models::CheckResult::kWarning : models::CheckResult::kPass,
                 fmt::format("Branch: {}; changed/untracked entries: {}; remote: {}", git.branch,
                             git.changes, git.remote.empty() ? "none" : "configured"),
                 "Review uncommitted changes before proceeding.", started);
    }

    // 13. deployment-branch
    if (!policy.deployment_branch.empty()) {
      record.add("deployment-branch", "Deployment branch policy",
                 git.branch == policy.deployment_branch ? models::CheckResult::kPass : models::CheckResult::kBlocked,
                 "Required branch: " + policy.deployment_branch,
                 "Check out the configured deployment branch.");
    }
  }

  if (preset.category == "Deploy") {
    // 14. deployment-target
    record.add("deployment-target", "Deployment target",
               support::trim(preset.environment).empty() ? models::CheckResult::kBlocked : models::CheckResult::kPass,
               "Target: " + preset.environment, "Set an explicit target environment.");
    // 15. deployment-auth
    record.add("deployment-auth", "Provider authentication", models::CheckResult::kSkipped,
               "Provider-specific authentication is not probed automatically. Declare required "
               "environment names and configuration files; provider rejection is captured from "
               "execution.",
               "Verify the provider's login context before deploying.");
  }
  return records;
}

}  // namespace torvane::execution
