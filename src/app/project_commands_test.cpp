/*
 * Tests the project command bodies on a fixture that supplies a Runner, its storage, a scratch
 * folder tree and fake programs placed on PATH. They cover detection and scans, the save rules and
 * the order in which they are checked, removal against live runs, retention, parallel git probes
 * and refresh write-back. Several tests reach into the Runner's live, pending and launch tables
 * directly to stand in for launches. Fake git scripts hold or fail probes so the tests can time
 * edits made while a refresh runs.
 */
#include "app/project_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/project_commands_test_support.hpp"
#include "git/git.hpp"
#include "projects/detect.hpp"
#include "projects/git_fixture_test.hpp"
#include "runner/runner.hpp"
#include "storage/storage.hpp"

using namespace torvane::models::literals;

namespace torvane::app {
namespace {

using testing::CommandsFixture;
using testing::PathOverride;

// Adds helpers that put entries straight into the Runner's live table and take them out again,
// with no process started.
class ProjectCommands : public CommandsFixture {
 protected:
  // A live entry for a run of the project, as a launch would leave it.
  void make_live(const std::string& project_id, const std::string& run_id = "live-run") {
    // ASSERT_TRUE inside this void helper returns only from the helper, so a failed lock leaves
    // the calling test running without the entry.
    models::Run run = make_run("running"_status);
    run.id = run_id;
    run.project_id = project_id;
    // Only the sender is kept in the live entry; the receiver goes out of scope when the helper
    // returns.
    auto [sender, receiver] = runner::make_stop_channel();
    auto active = active_table().lock();
    ASSERT_TRUE(active);
    (*active)->emplace(run.id, runner::Active(run, "action", std::move(sender)));
  }

  // Erasing the entry is what lets a later remove_project of that project succeed.
  void end_live(const std::string& run_id = "live-run") {
    auto active = active_table().lock();
    ASSERT_TRUE(active);
    (*active)->erase(run_id);
  }
};

TEST_F(ProjectCommands, DetectedProjectIsSavedListedInFirstSaveOrderAndReplaced) {
  const auto web = make_folder("web");
  auto detected = detect_project(web.string());
  ASSERT_TRUE(detected) << detected.error();
  EXPECT_EQ(detected->path, web.string());
  ASSERT_FALSE(detected->commands.empty());
  EXPECT_TRUE(std::ranges::any_of(detected->commands,
                                  [](const auto& a) { return a.command.find("dev") != std::string::npos; }));

  // The detected project is stored first and api-id second; that order must survive the re-save
  // below.
  auto first = save_project(*runner_, *detected);
  ASSERT_TRUE(first) << first.error();
  auto second = save_project(*runner_, project("api-id", make_folder("api")));
  ASSERT_TRUE(second) << second.error();

  // Saved again with a changed action: replaced in place, not moved last.
  models::Project changed = *first;
  changed.commands.front().command = "npm run dev -- --host";
  // Same id, so the record is replaced where it stands and the list stays [detected, api-id].
  auto replaced = save_project(*runner_, changed);
  ASSERT_TRUE(replaced) << replaced.error();

  auto listed = runner_->snapshot();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->projects.size(), 2u);
  EXPECT_EQ(listed->projects[0].id, detected->id);
  EXPECT_EQ(listed->projects[1].id, "api-id");
  EXPECT_EQ(listed->projects[0].commands.front().command, "npm run dev -- --host");
  // What save_project answers is exactly the stored record.
  EXPECT_EQ(listed->projects[0], *replaced);
}

TEST_F(ProjectCommands, ScanFindsEveryProjectFolderAndStoresNothing) {
  make_folder("tree/one");
  make_folder("tree/two");
  // Two project folders under tree give two candidates, and storage stays empty.
  auto found = scan_projects((root_ / "tree").string());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 2u);
  EXPECT_TRUE(stored_projects().empty());
  // The missing path's refusal is detection's prefix followed by the system's text.
  EXPECT_EQ(detect_project((root_ / "missing").string()).error(),
            "Cannot access directory: No such file or directory (os error 2)");
}

TEST_F(ProjectCommands, SaveNormalisesPathAndSortOrderOnly) {
  const auto folder = make_folder("app");
  std::filesystem::create_directory_symlink(folder, root_ / "app-link");
  models::Project sent = project("p1", folder);
  // Reaching the folder through a symlink with a trailing slash must still store the canonical
  // folder path.
  sent.path = (root_ / "app-link").string() + "/";
  // The name keeps its spaces: blank() trims only to test, never to store.
  sent.name = "  App  ";
  sent.commands = {action("a"), action("b"), action("c")};
  // Orders 5, 9, 2 become 0, 1, 2, and the suggestions' 40, 41 become 0, 1, because each list is
  // numbered on its own.
  sent.commands[0].sort_order = 5;
  sent.commands[1].sort_order = 9;
  sent.commands[2].sort_order = 2;
  sent.commands[0].keyboard_shortcut = "7";
  // Stored as sent ("q", not "Q"); the upper-cased copy exists only for the checks.
  sent.commands[1].keyboard_shortcut = "q";
  sent.suggestions = {action("s1"), action("s2")};
  sent.suggestions[0].sort_order = 40;
  sent.suggestions[1].sort_order = 41;

  auto saved = save_project(*runner_, sent);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, folder.string());
  EXPECT_EQ(saved->name, "  App  ");
  EXPECT_EQ(saved->commands[0].sort_order, 0u);
  EXPECT_EQ(saved->commands[1].sort_order, 1u);
  EXPECT_EQ(saved->commands[2].sort_order, 2u);
  EXPECT_EQ(saved->suggestions[0].sort_order, 0u);
  EXPECT_EQ(saved->suggestions[1].sort_order, 1u);
  EXPECT_EQ(saved->commands[0].keyboard_shortcut, "7");
  EXPECT_EQ(saved->commands[1].keyboard_shortcut, "q");
  ASSERT_EQ(stored_projects().size(), 1u);
  EXPECT_EQ(stored_projects().front(), *saved);

  // The same folder through the link: the same id replaces, another refuses.
  auto again = save_project(*runner_, sent);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(stored_projects().size(), 1u);
  sent.id = "p2";
  // Another id on that folder is refused, and the text names the canonical path, not the link.
  EXPECT_EQ(save_project(*runner_, sent).error(), "This directory is already registered: " + folder.string());
}

TEST_F(ProjectCommands, SaveExpandsTheHomeFolder) {
  const auto folder = make_folder("home/code/site");
  const char* old_home = std::getenv("HOME");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  models::Project sent = project("p1", folder);
  sent.path = "~/code/site";
  auto saved = save_project(*runner_, sent);
  // HOME is put back before the assertions, since a failing ASSERT would return and leave it
  // changed for later tests.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, folder.string());
}

// Each case breaks a valid project in one way; nothing may be stored.
TEST_F(ProjectCommands, SaveRefusesEachProblemWithItsText) {
  // Inside the project: src, and out-link pointing to elsewhere. Beside it: proj-2, whose path
  // starts with the project's own text.
  const auto folder = make_folder("proj");
  std::filesystem::create_directories(folder / "src");
  const auto outside = make_folder("elsewhere");
  const auto sibling = make_folder("proj-2");
  std::filesystem::create_directory_symlink(outside, folder / "out-link");
  // Stored straight through storage under id "other", so the "taken" folder already belongs to
  // another id.
  ASSERT_TRUE(storage_->save_project(project("other", make_folder("taken"))));
  const auto fifo = root_ / "project.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::write_file(root_ / "notes.txt", "a file\n");
  std::filesystem::create_symlink(fifo, root_ / "fifo-link");
  // Detection's answer for each is the one saving gives.
  for (const char* path : {"project.fifo", "notes.txt", "fifo-link"}) {
    EXPECT_EQ(projects::detect((root_ / path).string()), fail(projects::kNotADirectory)) << path;
  }

  struct Case {
    const char* name;
    std::function<void(models::Project&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing folder", [&](auto& p) { p.path = (root_ / "gone").string(); },
       "Cannot access directory: No such file or directory (os error 2)"},
      {"a FIFO", [&](auto& p) { p.path = fifo.string(); }, std::string(projects::kNotADirectory)},
      {"a regular file", [&](auto& p) { p.path = (root_ / "notes.txt").string(); },
       std::string(projects::kNotADirectory)},
      {"a link to a FIFO", [&](auto& p) { p.path = (root_ / "fifo-link").string(); },
       std::string(projects::kNotADirectory)},
      {"a FIFO before a blank name",
       [&](auto& p) {
         p.path = fifo.string();
         p.name = " ";
       },
       std::string(projects::kNotADirectory)},
      {"blank name", [](auto& p) { p.name = "   "; }, std::string(kNameRequired)},
      {"folder of another id", [&](auto& p) { p.path = (root_ / "taken").string(); },
       "This directory is already registered: " + (root_ / "taken").string()},
      {"policy", [](auto& p) { p.commands[0].policy.risk = "huge"; }, "Unknown risk level"},
      {"blank action name (a policy rule)", [](auto& p) { p.commands[0].name = " "; },
       "Action needs a valid name and shell command"},
      {"id repeated across lists",
       [](auto& p) { p.suggestions.push_back(CommandsFixture::action("build", "Other", "ls")); },
       std::string(kActionIncomplete)},
      {"mode in lower case", [](auto& p) { p.commands[0].confirmation_mode = "always"; },
       std::string(kUnknownConfirmationMode)},
      {"sharp s shortcut", [](auto& p) { p.commands[0].keyboard_shortcut = "\xC3\x9F"; },
       std::string(kShortcutMalformed)},
      {"blank shortcut", [](auto& p) { p.commands[0].keyboard_shortcut = "  "; },
       std::string(kShortcutMalformed)},
      {"two-letter shortcut", [](auto& p) { p.commands[0].keyboard_shortcut = "ab"; },
       std::string(kShortcutMalformed)},
      {"repeated shortcut",
       [](auto& p) {
         // Both trim and upper-case to "K", so the insert into the shortcut set fails for the
         // suggestion.
         p.commands[0].keyboard_shortcut = "k";
         p.suggestions.push_back(CommandsFixture::action("s", "Lint", "make lint"));
         p.suggestions[0].keyboard_shortcut = " K ";
       },
       std::string(kShortcutRepeated)},
      {"parent step out", [](auto& p) { p.commands[0].cwd = "src/../.."; },
       std::string(kDirectoryOutside)},
      {"link out", [](auto& p) { p.commands[0].cwd = "out-link"; }, std::string(kDirectoryOutside)},
      {"absolute outside", [&](auto& p) { p.commands[0].cwd = outside.string(); },
       std::string(kDirectoryOutside)},
      {"sibling sharing a prefix", [&](auto& p) { p.commands[0].cwd = sibling.string(); },
       std::string(kDirectoryOutside)},
      {"missing folder of an action", [](auto& p) { p.commands[0].cwd = "nope"; },
       "No such file or directory (os error 2)"},
      {"first failing action decides",
       [](auto& p) {
         // The repeated "a" at the end would be refused too, but the bad policy of the third
         // action comes first in the walk.
         p.commands = {CommandsFixture::action("a"), CommandsFixture::action("b"),
                       CommandsFixture::action("c"), CommandsFixture::action("d"),
                       CommandsFixture::action("a")};
         p.commands[2].policy.concurrency = "sometimes";
       },
       "Unknown concurrency policy"},
      {"first pass before folders",
       [](auto& p) {
         // check_actions walks every action before any folder is resolved, so the suggestion's
         // mode is refused before the missing cwd is seen.
         p.commands[0].cwd = "nope";
         p.suggestions.push_back(CommandsFixture::action("s", "Lint", "make lint"));
         p.suggestions[0].confirmation_mode = "Sometimes";
       },
       std::string(kUnknownConfirmationMode)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh valid project, and only "other" may be in storage afterwards.
    models::Project sent = project("p1", folder);
    c.change(sent);
    auto saved = save_project(*runner_, sent);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.expected);
    EXPECT_EQ(stored_projects().size(), 1u);
  }

  // The fixed forms of the same fields pass.
  models::Project good = project("p1", folder);
  good.commands[0].cwd = "src";
  good.commands[0].confirmation_mode = "Only in Production";
  // Trimmed to "z", so it passes, but it is stored with its spaces.
  good.commands[0].keyboard_shortcut = " z ";
  // The empty id passes: ids are only tested for repeats.
  good.suggestions.push_back(action("", "Lint", "make lint"));
  // An absolute cwd equal to the root counts as inside.
  good.suggestions[0].cwd = folder.string();
  auto saved = save_project(*runner_, good);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->commands[0].cwd, "src");
  EXPECT_EQ(saved->commands[0].keyboard_shortcut, " z ");
}

TEST_F(ProjectCommands, SaveOnAPoisonedLiveRunLockStoresNothing) {
  // Throwing while the live-table guard is held leaves that lock poisoned, as the expected text
  // shows.
  try {
    auto active = active_table().lock();
    ASSERT_TRUE(active);
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  // Save and removal both go through the Runner, which answers the poisoned-lock text, and neither
  // stores or deletes anything.
  EXPECT_EQ(save_project(*runner_, project("p1", make_folder("proj"))).error(),
            "poisoned lock: another task failed inside");
  EXPECT_EQ(remove_project(*runner_, "p1").error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(stored_projects().empty());
}

TEST_F(ProjectCommands, RemovalIsRefusedWhileARunIsLiveAndAllowedAfter) {
  ASSERT_TRUE(save_project(*runner_, project("p1", make_folder("one"))));
  ASSERT_TRUE(save_project(*runner_, project("p2", make_folder("two"))));
  ASSERT_TRUE(storage_->save_run(make_run("success"_status)));

  // A review awaiting confirmation is not live.
  {
    // An entry waiting for confirmation is pending, not live, so it must not block removal of p2.
    auto pending = pending_table().lock();
    ASSERT_TRUE(pending);
    models::Run review = make_run("awaiting_confirmation"_status);
    review.project_id = "p2";
    (*pending)->emplace(review.id, runner::Review{review, {}, {}});
  }
  make_live("p1");
  EXPECT_EQ(remove_project(*runner_, "p1").error(), kProjectHasLiveRuns);
  EXPECT_TRUE(remove_project(*runner_, "p2"));
  ASSERT_EQ(stored_projects().size(), 1u);

  end_live();
  EXPECT_TRUE(remove_project(*runner_, "p1"));
  // An unknown id is no error.
  EXPECT_TRUE(remove_project(*runner_, "never-existed"));
  EXPECT_TRUE(stored_projects().empty());
  // The stored run outlives both removals.
  auto runs = storage_->list(storage::kRecentRuns);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 1u);
}

// A launch checks the project and inserts its live entry in one hold of the
// launch lock; a removal must not slip its deletion in after its own check.
TEST_F(ProjectCommands, RemovalAndLaunchNeverBothSucceed) {
  const auto folder = make_folder("race");
  for (int round = 0; round < 100; ++round) {
    // Stored again each round, because the previous round's removal may have deleted it.
    ASSERT_TRUE(storage_->save_project(project("p1", folder)));
    std::atomic<bool> launched = false;
    std::thread launch([&] {
      // Imitates a launch: the check for the project and the live-entry insert happen under one
      // hold of the launch lock.
      auto launching = runner::testing::RunnerTables::launches(*runner_).lock();
      ASSERT_TRUE(launching);
      auto stored = storage_->projects();
      ASSERT_TRUE(stored);
      if (runner::find_project(*stored, "p1")) {
        models::Run run = make_run("running"_status);
        run.project_id = "p1";
        auto [sender, receiver] = runner::make_stop_channel();
        auto active = active_table().lock();
        ASSERT_TRUE(active);
        (*active)->emplace(run.id, runner::Active(run, "action", std::move(sender)));
        launched = true;
      }
    });
    const bool removed = remove_project(*runner_, "p1").has_value();
    launch.join();
    // Either outcome alone is allowed; both together would mean the deletion came after the launch
    // had seen the project.
    ASSERT_FALSE(removed && launched) << "round " << round;
    auto active = active_table().lock();
    ASSERT_TRUE(active);
    (*active)->clear();
  }
}

TEST_F(ProjectCommands, SuggestionsOfAStoredProject) {
  const auto folder = make_folder("made");
  testing::write_file(folder / "Makefile", "release:\n\techo release\n");
  ASSERT_TRUE(save_project(*runner_, project("p1", folder)));
  auto suggested = suggest_actions(*runner_, "p1");
  ASSERT_TRUE(suggested) << suggested.error();
  EXPECT_TRUE(std::ranges::any_of(*suggested, [](const auto& preset) {
    return preset.command.find("release") != std::string::npos;
  }));
  EXPECT_EQ(suggest_actions(*runner_, "p9").error(), kProjectNotRegistered);
}

TEST_F(ProjectCommands, RetentionIsReadSetAndRangeChecked) {
  // 500 is what a fresh store answers.
  EXPECT_EQ(history_retention(*runner_, std::nullopt), 500u);
  EXPECT_EQ(history_retention(*runner_, 800), 800u);
  // 20 and 0 are both refused with the store's range text, and the refused sets leave 800 in
  // force.
  EXPECT_EQ(history_retention(*runner_, 20).error(), storage::kRetentionRange);
  EXPECT_EQ(history_retention(*runner_, 0).error(), storage::kRetentionRange);
  EXPECT_EQ(history_retention(*runner_, std::nullopt), 800u);
}

TEST_F(ProjectCommands, RefreshOfNoProjectsAnswersAnEmptySnapshot) {
  GitMemory memory;
  auto refreshed = refresh_projects(*runner_, memory);
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_TRUE(refreshed->projects.empty());
}

// Real repositories in several states, probed a few at a time: each answer
// is that folder's own, in the list's order.
TEST_F(ProjectCommands, ProbesSeveralProjectsAtOnceEachAnsweringItsOwn) {
  std::vector<models::Project> projects;
  // Folders 4 and 9 stay outside git. The others get a commit and i % 3 untracked files; for
  // example i = 5 gives "Commit 5" and 2 changes.
  for (int i = 0; i < 10; ++i) {
    const auto folder = make_folder("repo" + std::to_string(i));
    if (i % 5 != 4) {  // and two folders outside git
      projects::testing::run_git(folder.string(), "init -q");
      projects::testing::run_git(folder.string(), "add .");
      projects::testing::run_git(folder.string(), "commit -q -m 'Commit " + std::to_string(i) + "'");
      for (int dirty = 0; dirty < i % 3; ++dirty) {
        testing::write_file(folder / ("dirty" + std::to_string(dirty)), "x");
      }
    }
    projects.push_back(project("p" + std::to_string(i), folder));
  }
  std::vector<git::HeadSubject> known;
  // Ten projects, three probes at a time; each answer must land at its own index.
  const auto probed = probe_projects(projects, known, 3);
  ASSERT_EQ(probed.size(), projects.size());
  for (std::size_t i = 0; i < projects.size(); ++i) {
    SCOPED_TRACE(projects[i].path);
    EXPECT_EQ(probed[i], git::inspect(projects[i].path));
    EXPECT_EQ(probed[i].message, i % 5 == 4 ? "" : "Commit " + std::to_string(i));
    EXPECT_EQ(probed[i].changes, i % 5 == 4 ? 0u : i % 3);
  }
  // An empty list starts no work and answers nothing.
  EXPECT_TRUE(probe_projects({}, known, 3).empty());
}

// A fake git that waits (up to 20 s, for a loaded machine) until four gits
// run at once: probes one after another would never get there.
TEST_F(ProjectCommands, ProbesRunTogether) {
  const auto running = root_ / "running";
  const auto together = root_ / "together";
  const auto gave_up = root_ / "gave-up";
  std::filesystem::create_directories(running);
  // Each fake git leaves a marker named by its pid and polls until four markers exist, giving up
  // after 2000 rounds of 10 ms. Once "together" or "gave-up" exists, later calls exit at once.
  // Every call exits 1.
  fake_program("git", "[ -e '" + together.string() + "' ] || [ -e '" + gave_up.string() + "' ] && exit 1\n"
               ": > '" + running.string() + "/'$$\n"
               "n=0\n"
               "while [ \"$(ls '" + running.string() + "' | wc -l)\" -lt 4 ]; do\n"
               "  n=$((n+1)); [ $n -gt 2000 ] && { : > '" + gave_up.string() + "'; break; }\n"
               "  /bin/sleep 0.01\n"
               "done\n"
               "[ -e '" + gave_up.string() + "' ] || : > '" + together.string() + "'\n"
               "rm -f '" + running.string() + "/'$$\n"
               "exit 1");
  // Puts the fake git ahead of the system one.
  PathOverride path(programs().string() + ":/usr/bin:/bin");
  std::vector<models::Project> projects;
  for (int i = 0; i < 4; ++i) projects.push_back(project("p" + std::to_string(i), make_folder("f" + std::to_string(i))));
  std::vector<git::HeadSubject> known;
  // kProbesAtOnce is 8, so run_at_once starts min(8, 4) = 4 workers, enough for the four gits to
  // meet.
  const auto probed = probe_projects(projects, known, kProbesAtOnce);
  EXPECT_TRUE(std::filesystem::exists(together));
  EXPECT_FALSE(std::filesystem::exists(gave_up));
  // Each failing git yields the default GitInfo.
  for (const auto& info : probed) EXPECT_EQ(info, models::GitInfo{});
}

// A refresh stores the git state it read, and writes nothing for a project
// whose state did not change.
TEST_F(ProjectCommands, RefreshStoresOnlyChangedGitStates) {
  GitMemory memory;
  const auto folder = make_folder("repo");
  projects::testing::run_git(folder.string(), "init -q");
  projects::testing::run_git(folder.string(), "add .");
  projects::testing::run_git(folder.string(), "commit -q -m First");
  models::Project stale = project("p1", folder);
  stale.git.branch = "stale";
  // p1's stored branch "stale" differs from what git reads, so it is rewritten.
  ASSERT_TRUE(storage_->save_project(stale));
  models::Project plain = project("p2", make_folder("plain"));
  ASSERT_TRUE(storage_->save_project(plain));

  auto refreshed = refresh_projects(*runner_, memory);
  ASSERT_TRUE(refreshed) << refreshed.error();
  auto stored = stored_projects();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].git, git::inspect(folder.string()));
  EXPECT_EQ(stored[0].git.message, "First");
  // A plain folder's probed state equals what is stored, so nothing is written for p2.
  EXPECT_EQ(stored[1], plain);
  EXPECT_EQ(refreshed->projects, stored);

  // A change made in the folder shows at the next refresh.
  testing::write_file(folder / "new.txt", "x");
  // The default mode is kAll, so the folder is probed again whatever the change watch holds, and
  // the new untracked file shows.
  refreshed = refresh_projects(*runner_, memory);
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(stored_projects()[0].git.changes, 1u);
  EXPECT_EQ(refreshed->projects[0].git.changes, 1u);
}

// The refresh is held inside its first git probe (a fake git waits for a
// signal file) while the page removes one project and edits two others; what it
// writes back afterwards must not undo either.
TEST_F(ProjectCommands, RefreshKeepsRemovalsAndEditsMadeWhileItRuns) {
  GitMemory memory;
  models::Project first = project("p1", make_folder("first"));
  models::Project second = project("p2", make_folder("second"));
  first.git.branch = "stale";
  second.git.branch = "stale";
  models::Project third = project("p3", make_folder("third"));
  third.git.branch = "stale";
  ASSERT_TRUE(storage_->save_project(first));
  ASSERT_TRUE(storage_->save_project(second));
  ASSERT_TRUE(storage_->save_project(third));

  const auto started = root_ / "git-started";
  const auto go = root_ / "git-go";
  // The first call marks "git-started" and blocks until "git-go" exists; once it does, every call
  // exits 1 at once.
  fake_program("git", "if [ ! -e '" + go.string() + "' ]; then : > '" + started.string() +
                          "'; while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.01; done; fi\n"
                          "exit 1");
  // PATH holds only the fake programs, so no system git can answer.
  PathOverride path(programs().string());

  std::optional<Result<runner::SnapshotSummary>> refreshed;
  // Written by the thread and read only after join, so no other synchronisation is needed.
  std::thread refresh([&] { refreshed = refresh_projects(*runner_, memory); });
  ASSERT_TRUE(testing::wait_for_file(started)) << "the refresh never probed git";

  EXPECT_TRUE(remove_project(*runner_, "p1"));
  second.name = "Renamed meanwhile";
  // Saved while the refresh still holds its old copy with branch "stale".
  EXPECT_TRUE(save_project(*runner_, second));
  // Moved: the refresh's probe belongs to the old folder, so its result must be dropped.
  third.path = make_folder("third-moved").string();
  EXPECT_TRUE(save_project(*runner_, third));
  testing::write_file(go, "");
  refresh.join();

  ASSERT_TRUE(refreshed && *refreshed) << (refreshed ? refreshed->error() : "");
  const auto stored = stored_projects();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id, "p2");
  EXPECT_EQ(stored[0].name, "Renamed meanwhile");
  // The failing probe yields the default state, which replaces "stale"; the new name survives
  // because only git is written.
  EXPECT_EQ(stored[0].git, models::GitInfo{});  // only git was replaced
  // Moved to another folder meanwhile: the git read of the old one is dropped.
  EXPECT_EQ(stored[1], third);
  EXPECT_EQ((*refreshed)->projects, stored);
}

}  // namespace
}  // namespace torvane::app
