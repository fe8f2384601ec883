/*
 * Tests detection end to end on temporary folders. The DetectTest fixture isolates git's
 * configuration before each test and gives each test a fresh folder. detected() runs detect on
 * that folder. The tests pin down the fields package.json fills, the lock-file order, the order
 * and categories of scripts, and skipped or blocking files. They also cover the git-dependent
 * actions, env files, path failures and naming.
 */
#include "projects/detect.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "projects/actions_test_support.hpp"
#include "projects/git_fixture_test.hpp"
#include "projects/preset.hpp"
#include "support/dir_listing.hpp"
#include "support/temporary_directory_test_support.hpp"

namespace torvane::projects {
namespace {

using support::testing::TemporaryDirectory;
using testing::Triple;
using testing::actions_of;

class DetectTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::isolate_git_configuration(); }

  models::Project detected() {
    Result<models::Project> project = detect(folder.path());
    EXPECT_TRUE(project) << project.error();
    // Returning an empty project lets a test go on after the EXPECT fails, so its later
    // comparisons still report.
    return project ? *project : models::Project{};
  }

  TemporaryDirectory folder;
};

TEST_F(DetectTest, PackageJsonGivesNameManagerFrameworksAndScriptActions) {
  folder.file("package.json", R"({
    "name": "web-app", "description": "The shop",
    "scripts": {"test:unit": "vitest", "dev": "vite", "build": "vite build"},
    "dependencies": {"react": "^19", "express": null, "vue": false},
    "devDependencies": {"typescript": "5", "vite": {"x": 1}}
  })");
  folder.file("yarn.lock");
  folder.file(".env.local", "A=1");
  const models::Project project = detected();

  // The whole project is compared field by field. Ids are fresh on every detection, so they are
  // copied from the result, and then checked apart: 36 characters long, and different from an
  // action id.
  models::Project expected;
  expected.id = project.id;
  expected.name = "web-app";
  expected.path = folder.path();
  expected.description = "The shop";
  // Express is listed with null and gives nothing. vue with false and vite with an object still
  // count, so only the listing's values decide, not their versions.
  expected.technologies = {"Node.js", "React", "Vite", "Vue", "TypeScript"};
  expected.package_manager = "yarn";
  // Actions are sorted by script name and run through the detected manager, with the script name
  // single-quoted. Their categories follow the script names.
  expected.commands = {preset("Build", "yarn run 'build'", "Build"),
                       preset("Run Dev", "yarn run 'dev'", "Development"),
                       preset("Test Unit", "yarn run 'test:unit'", "Test")};
  // ASSERT rather than EXPECT, so the id copy below never indexes past the end.
  ASSERT_EQ(project.commands.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) expected.commands[i].id = project.commands[i].id;
  expected.group = "My projects";
  expected.color = "lime";
  expected.env_files = {".env.local"};
  EXPECT_EQ(project, expected);
  EXPECT_EQ(project.id.size(), 36u);
  EXPECT_NE(project.id, project.commands[0].id);
}

TEST_F(DetectTest, LockFilesAreTestedInOrder) {
  // Each case holds the winning lock file together with the ones ranked after it. The result shows
  // an earlier file always wins: pnpm, then yarn, then either bun file, and npm when there is
  // none.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"pnpm-lock.yaml", "yarn.lock", "bun.lockb"}, "pnpm"},
      {{"yarn.lock", "bun.lockb", "bun.lock"}, "yarn"},
      {{"bun.lockb", "bun.lock"}, "bun"},
      {{"bun.lock"}, "bun"},
      {{}, "npm"},
  };
  for (const auto& [locks, manager] : cases) {
    TemporaryDirectory here;
    here.file("package.json", R"({"scripts": {"x": ""}})");
    for (const char* lock : locks) here.dir(lock);  // any kind of entry counts
    const Result<models::Project> project = detect(here.path());
    ASSERT_TRUE(project);
    EXPECT_EQ(project->package_manager, manager);
    // The manager chosen also prefixes every script command.
    EXPECT_EQ(project->commands.at(0).command, std::string(manager) + " run 'x'");
  }
}

TEST_F(DetectTest, ScriptsAreTakenInByteOrderWithCaseSensitiveCategories) {
  // The values are not strings, yet every key still becomes an action. Byte order puts upper-case
  // names before lower-case ones. "Start" and "Dev" get the known label "Run Dev" but the category
  // Custom, while their lower-case forms are Development. lint is Custom, and "predeploy-test" is
  // Deploy.
  folder.file("package.json", R"({"scripts": {
    "deploy:prod": 1, "Start": 2, "testing": 3, "build:css": 4, "dev": 5, "start": 6,
    "Dev": 7, "predeploy-test": 8, "lint": 9, "\u00e9t\u00e9": 10, "it's": 11}})");
  const models::Project project = detected();
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{
                                     {"Run Dev", "npm run 'Dev'", "Custom"},
                                     {"Run Dev", "npm run 'Start'", "Custom"},
                                     {"Build Css", "npm run 'build:css'", "Build"},
                                     {"Deploy Prod", "npm run 'deploy:prod'", "Deploy"},
                                     {"Run Dev", "npm run 'dev'", "Development"},
                                     {"It's", "npm run 'it'\\''s'", "Custom"},
                                     {"Run Linter", "npm run 'lint'", "Custom"},
                                     {"Predeploy Test", "npm run 'predeploy-test'", "Deploy"},
                                     {"Run Dev", "npm run 'start'", "Development"},
                                     {"Testing", "npm run 'testing'", "Test"},
                                     {"\xc3\x89t\xc3\xa9", "npm run '\xc3\xa9t\xc3\xa9'", "Custom"},
                                 }));
  // Index 3 is deploy:prod in the order above. Deploy scripts ask for confirmation only in
  // production and are pinned.
  const models::Preset& deploy = project.commands[3];
  EXPECT_TRUE(deploy.confirmation);
  EXPECT_EQ(deploy.confirmation_mode, "Only in Production");
  EXPECT_TRUE(deploy.pinned);
}

TEST_F(DetectTest, NameAndDescriptionOnlyFromStrings) {
  // An empty name is kept rather than replaced by the folder name, and a number description is
  // ignored. Node.js is still added.
  folder.file("package.json", R"({"name": "", "description": 5})");
  models::Project project = detected();
  EXPECT_EQ(project.name, "");
  EXPECT_EQ(project.description, "");
  EXPECT_EQ(project.technologies, std::vector<std::string>{"Node.js"});

  // Valid JSON that is not an object still marks a Node.js project run with npm, but gives no name
  // and no scripts.
  folder.file("package.json", R"(["not", "an", "object"])");
  project = detected();
  EXPECT_EQ(project.name, std::filesystem::path(folder.path()).filename().string());
  EXPECT_EQ(project.technologies, std::vector<std::string>{"Node.js"});
  EXPECT_EQ(project.package_manager, "npm");
  EXPECT_TRUE(project.commands.empty());
}

TEST_F(DetectTest, UnreadablePackageJsonIsSkippedEntirely) {
  // Valid JSON followed by 16 MiB of blanks, so only its size makes it unreadable.
  const std::string padded = R"({"name": "big"})" + std::string(16 * 1024 * 1024, ' ');
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "{\"name\": \"x\",}"},
      {"not UTF-8", "{\"name\": \"caf\xe9\"}"},
      {"over 16 MiB", padded},
  };
  for (const auto& [what, content] : cases) {
    TemporaryDirectory here;
    here.file("package.json", content);
    // A lock file is present, so an empty package_manager shows the whole package.json was
    // skipped, not just some of its fields.
    here.file("pnpm-lock.yaml");
    const Result<models::Project> project = detect(here.path());
    ASSERT_TRUE(project) << what;
    EXPECT_TRUE(project->technologies.empty()) << what;
    EXPECT_EQ(project->package_manager, "") << what;
    EXPECT_EQ(project->name, std::filesystem::path(here.path()).filename().string()) << what;
  }
}

// A FIFO never gets a writer: a blocking open would hang detection for good.
TEST_F(DetectTest, AFifoNamedPackageJsonDoesNotHang) {
  // Rust from Cargo.toml shows detection went on past the FIFO, and no manager shows the FIFO was
  // not taken for a package.json.
  folder.fifo("package.json");
  folder.file("Cargo.toml");
  const models::Project project = detected();
  EXPECT_EQ(project.technologies, std::vector<std::string>{"Rust"});
  EXPECT_EQ(project.package_manager, "");
}

// Git blocks on a FIFO inside .git; detection still answers, without git.
TEST_F(DetectTest, AFifoInsideGitStopsOnlyTheGitProbe) {
  // Each of these files in .git is replaced by a FIFO after a real commit, one repository per
  // name. The 300 ms limit given below bounds the probe.
  for (const char* name : {"HEAD", "config", "index"}) {
    SCOPED_TRACE(name);
    TemporaryDirectory repository;
    repository.file("go.mod");
    repository.file("main.go", "package main\n");
    testing::run_git(repository.path(), "init");
    testing::run_git(repository.path(), "add -A");
    testing::run_git(repository.path(), "commit -m First");
    std::filesystem::remove(repository.path(std::string(".git/") + name));
    repository.fifo(std::string(".git/") + name);
    const Result<models::Project> project = detect(repository.path(), std::chrono::milliseconds(300));
    ASSERT_TRUE(project) << project.error();
    // The stopped probe leaves every git field at its default, commit included.
    EXPECT_EQ(project->git, models::GitInfo{});
    EXPECT_EQ(project->technologies, std::vector<std::string>{"Go"});
    EXPECT_EQ(project->commands.size(), 2u);  // no Pull and Fetch without a commit
  }
}

TEST_F(DetectTest, MarkersAfterPackageJson) {
  folder.file("package.json", R"({"scripts": {"start": ""}})");
  // Two Python markers give Python only once, and the Dockerfile and compose.yml give Docker once.
  // The actions follow the order of the scripts first, then the markers.
  folder.file("pyproject.toml");
  folder.file("requirements.txt");
  folder.file("Dockerfile");
  folder.file("compose.yml");
  const models::Project project = detected();
  EXPECT_EQ(project.technologies, (std::vector<std::string>{"Node.js", "Python", "Docker"}));
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{
                                     {"Run Dev", "npm run 'start'", "Development"},
                                     {"Test Python", "python3 -m pytest", "Test"},
                                     {"Compose up", "docker compose up", "Development"},
                                     {"Compose down", "docker compose down", "Maintenance"},
                                 }));
}

TEST_F(DetectTest, PullAndFetchOnlyOnceThereIsACommit) {
  folder.file("go.mod");
  folder.file("main.go", "package main\n");
  testing::run_git(folder.path(), "init");
  // Before any commit, git still reports the branch, and untracked files count as changes.
  models::Project project = detected();
  EXPECT_EQ(project.git.branch, "main");
  EXPECT_EQ(project.git.commit, "");
  EXPECT_EQ(project.git.changes, 2u);  // the two untracked files
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{{"Run Go", "go run .", "Development"},
                                                      {"Test Go", "go test ./...", "Test"}}));

  testing::run_git(folder.path(), "add -A");
  testing::run_git(folder.path(), "commit -m 'First commit'");
  project = detected();
  EXPECT_EQ(project.git.commit.size(), 40u);
  EXPECT_EQ(project.git.message, "First commit");
  EXPECT_EQ(actions_of(project), (std::vector<Triple>{{"Run Go", "go run .", "Development"},
                                                      {"Test Go", "go test ./...", "Test"},
                                                      {"Pull", "git pull --ff-only", "Maintenance"},
                                                      {"Fetch", "git fetch --all --prune", "Maintenance"}}));
  // Pull is not pinned, unlike the deploy script above.
  EXPECT_FALSE(project.commands[2].pinned);
}

TEST_F(DetectTest, EnvFilesInListingOrder) {
  for (const char* name : {".envrc", ".env", "env.txt", ".env.production", ".gitignore"}) folder.file(name);
  // The expected order is the folder listing's own, unsorted. .envrc counts because it starts with
  // ".env"; env.txt and .gitignore do not.
  std::vector<std::string> listed;
  const Result<std::vector<support::DirEntry>> entries = support::list_directory(folder.path());
  ASSERT_TRUE(entries);
  for (const support::DirEntry& entry : *entries) {
    if (entry.name.starts_with(".env")) listed.push_back(entry.name);
  }
  EXPECT_EQ(detected().env_files, listed);
  EXPECT_EQ(listed.size(), 3u);
}

TEST_F(DetectTest, PathsThatAreNotFoldersFail) {
  folder.file("file.txt");
  // A file fails with kNotADirectory. A missing path fails earlier, in resolve, with its OS error.
  EXPECT_EQ(detect(folder.path("file.txt")), fail("Select a directory, not a file."));
  EXPECT_EQ(detect(folder.path("missing")),
            fail("Cannot access directory: No such file or directory (os error 2)"));
  folder.link("link", folder.path("file.txt"));
  // A link to a file fails like the file, since is_directory follows links.
  EXPECT_EQ(detect(folder.path("link")), fail("Select a directory, not a file."));
}

TEST_F(DetectTest, NameIsTheLastComponentOfTheCanonicalPath) {
  folder.dir("real-name");
  folder.link("alias", folder.path("real-name"));
  // The alias and the trailing slash are both resolved away before the last component is taken.
  const Result<models::Project> project = detect(folder.path("alias") + "/");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "real-name");
  EXPECT_EQ(project->path, folder.path("real-name"));
  // The root folder has no last component, so its project name is empty.
  EXPECT_EQ(detect("/")->name, "");
}

}  // namespace
}  // namespace torvane::projects
