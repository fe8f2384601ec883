/*
 * Runs checks() against a temporary project that searches a private bin folder for tools and,
 * where needed, a real repository built with the git program. Cases compare record ids, results
 * and explanations. Seen narrows each record to those three fields, and PrintTo makes failures
 * readable. The fixture cuts git off from the user's configuration and saves PATH, so without_git
 * can make git lookups fail for cases that ignore git; the destructor restores PATH. Cases cover
 * the full fixed order, repeatability, a missing working directory and each check's edge inputs.
 */
#include "execution/checks.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "projects/detect.hpp"
#include "projects/suggestions.hpp"
#include "support/capture.hpp"
#include "support/temporary_directory_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::execution {
namespace {

namespace fs = std::filesystem;
using models::PreflightCheck;
using support::testing::TemporaryDirectory;

// Durations vary between runs, so only id, result and explanation take part in comparisons.
struct Seen {
  std::string id;
  models::Check result;
  std::string explanation;
  bool operator==(const Seen&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print Seen values in failure
// messages.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{" << seen.id << ", " << seen.result << ", \"" << seen.explanation << "\"}";
}

std::vector<Seen> seen(const std::vector<PreflightCheck>& records) {
  std::vector<Seen> out;
  for (const auto& record : records) out.push_back({record.id, record.result, record.explanation});
  return out;
}

std::vector<std::string> ids(const std::vector<PreflightCheck>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(record.id);
  return out;
}

// Returns the first record with the id, or nullptr; the pointer stays valid only while the list it
// points into lives.
const PreflightCheck* find(const std::vector<PreflightCheck>& records, std::string_view id) {
  for (const auto& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

class ChecksTest : public ::testing::Test {
 protected:
  ChecksTest() {
    // Fixture repositories and the probes must not read the user's git setup,
    // and folders outside a fixture repository must not find an enclosing one.
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CEILING_DIRECTORIES", tree_.root().c_str(), 1);
    // The preset starts as command "true" with no category or policy, so only the always-present
    // records appear unless a case adds more.
    root_ = tree_.dir("project");
    project_.id = "p1";
    project_.name = "Project";
    project_.path = root_.string();
    preset_.id = "a1";
    preset_.name = "Action";
    preset_.command = "true";
    // bin_ alone is passed as the search path, so tool checks find only programs a case creates
    // there.
    bin_ = tree_.dir("bin");
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
  }
  ~ChecksTest() override {
    if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
  }

  // For tests that do not look at git: the probe then fails at once instead of
  // starting twelve git processes per run of the checks.
  void without_git() { ::setenv("PATH", "/nonexistent", 1); }

  // Each call reruns every check against the current files, environment and preset.
  std::vector<PreflightCheck> run_checks() { return checks(project_, preset_, bin_.string()); }

  // Runs git in the project folder and fails the case on a nonzero exit, naming the subcommand.
  void git(std::vector<std::string> args) {
    support::CaptureOptions options;
    options.cwd = root_.string();
    auto done = support::capture("git", args, options);
    ASSERT_TRUE(done && done->status.success()) << args[0];
  }

  // A repository on "main" with a local identity (the global config is /dev/null) and a commit
  // allowed to be empty, so a branch and a commit exist even with no files.
  void make_repository() {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.email", "test@example.invalid"});
    git({"config", "user.name", "Test"});
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", "fixture"});
  }

  TemporaryDirectory tree_;
  fs::path root_;
  fs::path bin_;
  models::Project project_;
  models::Preset preset_;
  std::optional<std::string> saved_path_;
};

// Every kind appears except shell-analysis, which is absent because python3 is a plain word, and
// package-script, absent for a non-package command. untracked.txt is written after the commit,
// giving 1 changed entry. The empty binding variable counts as missing after the two required
// names. Tool order is the declared missing-tool and then python3.
TEST_F(ChecksTest, EveryKindInItsFixedOrder) {
  ::setenv("TORVANE_CHECK_SET", "secret-value-42", 1);
  ::setenv("TORVANE_CHECK_EMPTY", "", 1);
  ::unsetenv("TORVANE_CHECK_UNSET");
  tree_.file("bin/python3", "", 0755);
  tree_.file("project/manage.py", "print(1)\n");
  tree_.file("project/config/app.yml", "a: 1\n");
  tree_.file("project/dist/app.js", "x");
  make_repository();
  tree_.file("project/untracked.txt", "new");

  preset_.command = "python3 manage.py migrate && rm -rf build";
  preset_.category = "Deploy";
  preset_.environment = "Production";
  preset_.env = {{"CHILD", "TORVANE_CHECK_EMPTY"}};
  preset_.policy.required_env = {"TORVANE_CHECK_SET", "TORVANE_CHECK_UNSET"};
  preset_.policy.required_tools = {"missing-tool"};
  preset_.policy.required_files = {"config/app.yml", "missing.yml", "../outside.yml"};
  preset_.policy.expected_artifacts = {"dist", "coverage", ".", ".torvane-backups/x", "../x"};
  preset_.policy.deployment_branch = "main";

  auto records = run_checks();
  ASSERT_GE(records.size(), 8u);
  const PreflightCheck* disk = find(records, "disk-space");
  ASSERT_NE(disk, nullptr);
  // Free space on the test machine decides between pass and warning, so either is accepted and the
  // record's own values fill the expected list.
  EXPECT_TRUE(disk->result == "pass"_check || disk->result == "warning"_check) << disk->result;
  EXPECT_TRUE(disk->explanation.ends_with(" MiB available; build size is not estimated."));

  const std::string specific = "Artifact path must name a specific output";
  const std::vector<Seen> expected = {
      {"directory", "pass"_check, root_.string()},
      {"definition", "pass"_check, "Saved shell action is valid; shell scripts run only after confirmation."},
      {"command-impact", "warning"_check,
       "Command analysis found an operation that can remove or replace data. This analysis is "
       "advisory and cannot prove a command safe."},
      {"env:TORVANE_CHECK_SET", "pass"_check, "TORVANE_CHECK_SET: present (value hidden)"},
      {"env:TORVANE_CHECK_UNSET", "blocked"_check, "TORVANE_CHECK_UNSET: missing"},
      {"env:TORVANE_CHECK_EMPTY", "blocked"_check, "TORVANE_CHECK_EMPTY: missing"},
      {"tool:missing-tool", "blocked"_check, "missing-tool: not found or not executable"},
      {"tool:python3", "pass"_check, "python3: available"},
      {"disk-space", disk->result, disk->explanation},
      {"script-file", "pass"_check, "manage.py: readable"},
      {"file:config/app.yml", "pass"_check, "config/app.yml: readable"},
      {"file:missing.yml", "blocked"_check, "missing.yml: missing, inaccessible or outside project"},
      {"file:../outside.yml", "blocked"_check, "../outside.yml: missing, inaccessible or outside project"},
      {"artifact:dist", "warning"_check, "dist exists; a verified timestamped copy is required before launch."},
      {"artifact:coverage", "pass"_check, "coverage must exist after successful exit."},
      {"artifact:.", "blocked"_check, specific},
      {"artifact:.torvane-backups/x", "blocked"_check, specific},
      {"artifact:../x", "blocked"_check, "Use a relative path without parent traversal"},
      {"git", "warning"_check, "Branch: main; changed/untracked entries: 1; remote: none"},
      {"deployment-branch", "pass"_check, "Required branch: main"},
      {"deployment-target", "pass"_check, "Target: Production"},
      {"deployment-auth", "skipped"_check,
       "Provider-specific authentication is not probed automatically. Declare required environment "
       "names and configuration files; provider rejection is captured from execution."},
  };
  EXPECT_EQ(seen(records), expected);
  for (const auto& record : records) {
    // The value of a set variable must not leak into any explanation.
    EXPECT_EQ(record.explanation.find("secret-value-42"), std::string::npos) << record.id;
    EXPECT_FALSE(record.description.empty()) << record.id;
    EXPECT_LT(record.duration_ms, 60000u) << record.id;
  }
  EXPECT_EQ(find(records, "git")->description, "Git branch and working tree");
  EXPECT_EQ(find(records, "git")->resolution, "Review uncommitted changes before proceeding.");
  EXPECT_EQ(find(records, "tool:python3")->resolution,
            "Install the tool or correct the desktop launch PATH.");
  EXPECT_EQ(find(records, "artifact:dist")->resolution,
            "Use a project-relative output path. Existing output is backed up before execution.");
}

// Durations are zeroed so the two lists can be compared. The ids show the kinds with no record
// left out, and git still appears as a skipped record because the folder is not a repository.
TEST_F(ChecksTest, SameStateGivesTheSameRecords) {
  tree_.file("project/package.json", R"({"scripts":{"build":"vite build"}})");
  preset_.command = "npm run build";
  preset_.category = "Build";
  preset_.policy.expected_artifacts = {"dist"};
  auto first = run_checks();
  auto second = run_checks();
  for (auto* list : {&first, &second}) {
    for (auto& record : *list) {
      record.duration_ms = 0;
      // Other programs change the free space between two runs.
      if (record.id == "disk-space") record.explanation.clear();
    }
  }
  EXPECT_EQ(ids(first), (std::vector<std::string>{"directory", "definition", "tool:npm", "disk-space",
                                                  "package-script", "artifact:dist", "git"}));
  EXPECT_EQ(first, second);
}

// With no resolved directory, only checks marked kNothing run. deployment-branch is absent though
// a branch is set, and tool:./bin/run (records[3]) is blocked.
TEST_F(ChecksTest, MissingWorkingDirectoryReportsOnlyWhatNeedsNoDirectory) {
  preset_.cwd = "missing";
  preset_.command = "./bin/run --now";
  preset_.category = "Deploy";
  preset_.environment = "Staging";
  preset_.policy.required_env = {"TORVANE_CHECK_UNSET"};
  preset_.policy.required_files = {"config.yml"};
  preset_.policy.expected_artifacts = {"dist"};
  preset_.policy.deployment_branch = "main";
  ::unsetenv("TORVANE_CHECK_UNSET");

  auto records = run_checks();
  EXPECT_EQ(ids(records), (std::vector<std::string>{"directory", "definition", "env:TORVANE_CHECK_UNSET",
                                                    "tool:./bin/run", "deployment-target",
                                                    "deployment-auth"}));
  EXPECT_EQ(seen(records)[0], (Seen{"directory", "blocked"_check, "Working directory is missing or inaccessible"}));
  EXPECT_EQ(records[0].resolution, "Choose an accessible directory inside the project.");
  EXPECT_EQ(records[3].result, "blocked"_check);
}

TEST_F(ChecksTest, InvalidDefinitionIsBlockedWithItsMessage) {
  without_git();
  preset_.policy.risk = "Safe";
  auto records = run_checks();
  // "Safe" is not an accepted risk level; the second record carries validate_policy's message.
  EXPECT_EQ(seen(records)[1], (Seen{"definition", "blocked"_check, "Unknown risk level"}));
  EXPECT_EQ(records[1].resolution, "Edit this action's configuration.");
}

// Builtins (cd, echo, export) give no tool record, and "&&" alone does not trigger shell analysis.
// A first word with "=" or "$" gives the complex record while declared tools are still checked,
// and an empty or blank command has no first word. ./bin/plain exists but has mode 0644, so it is
// not executable.
TEST_F(ChecksTest, ToolAndShellAnalysisRecords) {
  without_git();
  tree_.file("bin/node", "", 0755);
  tree_.file("project/bin/plain", "#!/bin/sh\n", 0644);
  struct Case {
    std::string command;
    std::vector<std::string> required_tools;
    std::vector<Seen> expected;  // tool: and shell-analysis records only
  };
  const Seen complex = {"shell-analysis", "skipped"_check,
                        "Complex shell expression; declare required tools and files explicitly."};
  const std::vector<Case> cases = {
      {"node server.js", {"node"}, {{"tool:node", "pass"_check, "node: available"}}},
      {"cd web && npm start", {}, {}},
      {"echo hello", {}, {}},
      {"export A=1", {}, {}},
      {"FOO=1 make", {}, {complex}},
      {"$RUNNER test", {"node"}, {{"tool:node", "pass"_check, "node: available"}, complex}},
      {"", {}, {complex}},
      {"   ", {}, {complex}},
      {"./bin/plain", {}, {{"tool:./bin/plain", "blocked"_check, "./bin/plain: not found or not executable"}}},
  };
  for (const auto& c : cases) {
    preset_.command = c.command;
    preset_.policy.required_tools = c.required_tools;
    std::vector<Seen> found;
    for (const auto& record : seen(run_checks())) {
      if (record.id.starts_with("tool:") || record.id == "shell-analysis") found.push_back(record);
    }
    EXPECT_EQ(found, c.expected) << "command: " << c.command;
  }
}

TEST_F(ChecksTest, CommandImpactOnceWhateverTheNumberOfMarkers) {
  without_git();
  struct Case {
    const char* command;
    int records;
  };
  // Upper-case markers still count, and a command with two markers still gives one record.
  for (auto [command, count] : {Case{"RM -RF /tmp/x", 1}, Case{"rm -r a; git reset --hard", 1},
                                Case{"npm test", 0}}) {
    preset_.command = command;
    auto records = run_checks();
    auto found = ids(records);
    EXPECT_EQ(std::count(found.begin(), found.end(), "command-impact"), count) << command;
  }
}

TEST_F(ChecksTest, InterpreterScripts) {
  without_git();
  tree_.file("project/manage.py", "");
  tree_.dir("project/folder.sh");
  tree_.file("outside.sh", "");
  struct Case {
    std::string command;
    std::optional<Seen> expected;
  };
  // A module run (-m) and an option before the script give no record. A folder named like a script
  // blocks, and so does an absolute path outside the project even though the file exists.
  const std::vector<Case> cases = {
      {"python3 manage.py", Seen{"script-file", "pass"_check, "manage.py: readable"}},
      {"python -m pytest", std::nullopt},
      {"node --inspect app.js", std::nullopt},
      {"sh missing.sh", Seen{"script-file", "blocked"_check, "missing.sh: missing or inaccessible"}},
      {"bash folder.sh", Seen{"script-file", "blocked"_check, "folder.sh: missing or inaccessible"}},
      {"bash " + (tree_ / "outside.sh").string(),
       Seen{"script-file", "blocked"_check, (tree_ / "outside.sh").string() + ": missing or inaccessible"}},
  };
  for (const auto& c : cases) {
    preset_.command = c.command;
    auto records = run_checks();
    const PreflightCheck* record = find(records, "script-file");
    if (!c.expected) {
      EXPECT_EQ(record, nullptr) << c.command;
    } else {
      ASSERT_NE(record, nullptr) << c.command;
      EXPECT_EQ((Seen{record->id, record->result, record->explanation}), *c.expected);
    }
  }
}

TEST_F(ChecksTest, PackageScriptIsDeclaredOnlyInASmallRegularPackageJson) {
  without_git();
  const std::string declared = "Script dev: declared in package.json";
  const std::string undeclared =
      "Script dev: not found in this directory; workspace or package-manager resolution may differ";
  // Spaces after the object keep the JSON valid, so only the 2 MiB size, over the 1 MiB limit,
  // makes "larger than 1 MiB" read as undeclared.
  std::string padding(2 * 1048576, ' ');
  struct Case {
    const char* label;
    std::optional<std::string> content;  // absent: no file
    std::string explanation;
  };
  const std::vector<Case> cases = {
      {"declared", R"({"scripts":{"dev":"vite"}})", declared},
      {"not declared", R"({"scripts":{"build":"vite build"}})", undeclared},
      {"blank body", R"({"scripts":{"dev":" \t"}})", undeclared},
      {"not a string", R"({"scripts":{"dev":1}})", undeclared},
      {"scripts not an object", R"({"scripts":["dev"]})", undeclared},
      {"invalid JSON", R"({"scripts":)", undeclared},
      {"larger than 1 MiB", R"({"scripts":{"dev":"vite"}})" + padding, undeclared},
      {"no file", std::nullopt, undeclared},
  };
  preset_.command = "npm run dev";
  for (const auto& c : cases) {
    // The file is removed first so that each case, including "no file", starts without a
    // package.json.
    fs::remove(root_ / "package.json");
    if (c.content) tree_.file("project/package.json", *c.content);
    auto records = run_checks();
    const PreflightCheck* record = find(records, "package-script");
    ASSERT_NE(record, nullptr) << c.label;
    EXPECT_EQ(record->explanation, c.explanation) << c.label;
    EXPECT_EQ(record->result, c.explanation == declared ? "pass"_check : "warning"_check) << c.label;
  }
  // A manager command with no script name gives no package-script record.
  for (const char* command : {"npm install", "npm run", "yarn"}) {
    preset_.command = command;
    EXPECT_EQ(find(run_checks(), "package-script"), nullptr) << command;
  }
}

// Detection quotes the names it writes (npm run 'lint', node
// 'scripts/check.js'); preflight must still see which script they run.
TEST_F(ChecksTest, DetectedActionsWhoseScriptWasThenRemoved) {
  without_git();
  tree_.file("project/package.json", R"({"scripts":{"lint":"eslint ."}})");
  tree_.file("project/scripts/check.js", "");
  auto detected = projects::detect(root_.string());
  ASSERT_TRUE(detected.has_value()) << detected.error();
  auto suggested = projects::suggestions(*detected);
  ASSERT_TRUE(suggested.has_value()) << suggested.error();
  // Finds a detected or suggested preset by its exact command text, quotes included.
  auto action = [](const std::vector<models::Preset>& presets, std::string_view command) {
    auto found = std::ranges::find(presets, command, &models::Preset::command);
    return found == presets.end() ? std::optional<models::Preset>() : *found;
  };
  const auto lint = action(detected->commands, "npm run 'lint'");
  const auto check = action(*suggested, "node 'scripts/check.js'");
  ASSERT_TRUE(lint && check) << "detection no longer writes these commands";
  // The detected project replaces the fixture's, so checks resolve against the path detection
  // used.
  project_ = *detected;

  auto record = [&](const models::Preset& preset, std::string_view id) {
    const auto records = checks(project_, preset, bin_.string());
    const PreflightCheck* found = find(records, id);
    return found != nullptr ? std::optional<Seen>(Seen{found->id, found->result,
                                                       found->explanation})
                            : std::nullopt;
  };
  EXPECT_EQ(record(*lint, "package-script"),
            (Seen{"package-script", "pass"_check, "Script lint: declared in package.json"}));
  EXPECT_EQ(record(*check, "script-file"),
            (Seen{"script-file", "pass"_check, "scripts/check.js: readable"}));

  // Once the lint script and check.js are gone, the same presets give a warning and a block.
  tree_.file("project/package.json", R"({"scripts":{"test":"vitest"}})");
  fs::remove(root_ / "scripts/check.js");
  EXPECT_EQ(record(*lint, "package-script"),
            (Seen{"package-script", "warning"_check,
                  "Script lint: not found in this directory; workspace or package-manager "
                  "resolution may differ"}));
  EXPECT_EQ(record(*check, "script-file"),
            (Seen{"script-file", "blocked"_check, "scripts/check.js: missing or inaccessible"}));
}

TEST_F(ChecksTest, PackageJsonFifoDoesNotHangPreflight) {
  without_git();
  ASSERT_EQ(::mkfifo((root_ / "package.json").c_str(), 0600), 0);
  preset_.command = "yarn test";
  auto records = run_checks();
  const PreflightCheck* record = find(records, "package-script");
  ASSERT_NE(record, nullptr);
  // A FIFO is not a regular file, so it reads as undeclared; the case returning shows preflight
  // did not wait on it.
  EXPECT_EQ(record->result, "warning"_check);
}

// GIT_CEILING_DIRECTORIES keeps git from finding an enclosing repository. The git record is
// skipped, and deployment-branch still runs and blocks on the empty branch.
TEST_F(ChecksTest, FolderOutsideAnyRepository) {
  preset_.policy.deployment_branch = "main";
  auto records = run_checks();
  const PreflightCheck* git = find(records, "git");
  ASSERT_NE(git, nullptr);
  EXPECT_EQ((Seen{git->id, git->result, git->explanation}),
            (Seen{"git", "skipped"_check, "No readable Git branch; this may not be a Git repository."}));
  EXPECT_EQ(git->description, "Git state");
  EXPECT_EQ(git->resolution, "");
  const PreflightCheck* branch = find(records, "deployment-branch");
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->result, "blocked"_check);
  EXPECT_EQ(branch->explanation, "Required branch: main");
}

// A clean tree with an origin passes the git record, while the branch policy blocks on "feature".
TEST_F(ChecksTest, CleanRepositoryOnAnotherBranch) {
  tree_.file("project/README", "x");
  make_repository();
  git({"checkout", "-q", "-b", "feature"});
  git({"remote", "add", "origin", "https://example.invalid/repo.git"});
  preset_.policy.deployment_branch = "main";
  auto records = run_checks();
  EXPECT_EQ(find(records, "git")->explanation,
            "Branch: feature; changed/untracked entries: 0; remote: configured");
  EXPECT_EQ(find(records, "git")->result, "pass"_check);
  EXPECT_EQ(find(records, "deployment-branch")->result, "blocked"_check);
}

// Any origin is a remote that fetch and pull use, a web address or not.
TEST_F(ChecksTest, TheGitRecordReportsEveryKindOfOriginAsConfigured) {
  tree_.file("project/README", "x");
  make_repository();
  // Each origin is removed after its case, so the next one starts with none; the first entry
  // checks "none".
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "none"},
      {"https://example.invalid/team/repo.git", "configured"},
      {"/srv/git/repo.git", "configured"},
      {"../upstream", "configured"},
      {"file:///srv/git/repo.git", "configured"},
      {"ssh://git@example.invalid:2222/team/repo.git", "configured"},
      {"git@example.invalid:team/repo.git", "configured"},
  };
  for (const auto& [origin, remote] : cases) {
    if (origin != nullptr) git({"remote", "add", "origin", origin});
    EXPECT_EQ(find(run_checks(), "git")->explanation,
              std::string("Branch: main; changed/untracked entries: 0; remote: ") + remote)
        << (origin ? origin : "no origin");
    if (origin != nullptr) git({"remote", "remove", "origin"});
  }
}

TEST_F(ChecksTest, DeploymentTargetAndDiskSpaceDependOnTheCategory) {
  without_git();
  preset_.category = "Deploy";
  // Blank spaces block the target, and the explanation keeps the raw spaces after "Target: ".
  preset_.environment = "   ";
  auto records = run_checks();
  const PreflightCheck* target = find(records, "deployment-target");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ((Seen{target->id, target->result, target->explanation}),
            (Seen{"deployment-target", "blocked"_check, "Target:    "}));
  EXPECT_NE(find(records, "disk-space"), nullptr);

  // Lower-case "deploy" drops the target, auth and disk-space records, since categories compare
  // exactly.
  preset_.category = "deploy";  // categories compare exactly
  records = run_checks();
  EXPECT_EQ(find(records, "deployment-target"), nullptr);
  EXPECT_EQ(find(records, "deployment-auth"), nullptr);
  EXPECT_EQ(find(records, "disk-space"), nullptr);

  preset_.category = "Test";
  // A non-build category with an expected artifact still brings in the disk-space record.
  preset_.policy.expected_artifacts = {"report.xml"};
  EXPECT_NE(find(run_checks(), "disk-space"), nullptr);
}

}  // namespace
}  // namespace torvane::execution
