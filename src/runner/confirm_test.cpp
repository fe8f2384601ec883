#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <stdexcept>

#include <gtest/gtest.h>

#include "harborwick/fake_companion_test_support.hpp"
#include "harborwick/locate.hpp"
#include "runner/launch_test_support.hpp"
#include "support/os_error.hpp"

using namespace torvane::models::literals;

namespace torvane::runner {
namespace {

using testing::alive;
using testing::kProjectId;
using testing::group_members;
using testing::LaunchFixture;

constexpr std::string_view kReviewUnavailable =
    "Execution review is expired or already used; prepare a new request";

std::vector<models::Status> states(const std::vector<models::Run>& runs) {
  std::vector<models::Status> names;
  for (const auto& run : runs) names.push_back(run.status);
  return names;
}

// "NAME=value" lines of an `env` dump.
std::map<std::string, std::string> parse_environment(const std::string& dump) {
  std::map<std::string, std::string> variables;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return variables;
}

using Confirm = LaunchFixture;

TEST_F(Confirm, AFirstRunLaunchesRunsAndSucceeds) {
  register_actions({action("echo", "echo launched")});
  const models::Run review = prepared("echo");
  auto run = runner_->confirm(review.id, "run", false);
  ASSERT_TRUE(run) << run.error();

  EXPECT_EQ(run->status, "running"_status);
  EXPECT_EQ(run->details.revision, 4u);
  ASSERT_TRUE(run->pid);
  ASSERT_TRUE(run->details.process_started_at);
  ASSERT_TRUE(run->details.confirmation);
  EXPECT_GE(run->details.confirmation->at, run->started_at);
  EXPECT_EQ(run->details.confirmation->expires_at, run->started_at + 300000);
  EXPECT_TRUE(run->details.confirmation->warning_overrides.empty());
  EXPECT_EQ(run->details.preflight, review.details.preflight);
  EXPECT_TRUE(run->details.artifacts.empty());

  auto final_run = updates_->wait_final(run->id);
  ASSERT_TRUE(final_run);
  EXPECT_EQ(final_run->status, "success"_status);
  EXPECT_EQ(final_run->output, "launched\n");
  EXPECT_FALSE(final_run->pid);

  const auto pushed = updates_->of(run->id);
  ASSERT_GE(pushed.size(), 5u);
  EXPECT_EQ(states({pushed.begin(), pushed.begin() + 5}),
            (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status, "starting"_status,
                                      "running"_status}));
  EXPECT_EQ(pushed[3].details.revision, 3u);
  EXPECT_EQ(pushed[3].details.confirmation, run->details.confirmation);
  EXPECT_FALSE(pushed[3].pid);
  EXPECT_EQ(pushed[4], *run);
  std::vector<models::Status> transitions;
  for (const auto& transition : final_run->details.transitions) transitions.push_back(transition.state);
  EXPECT_EQ(transitions, (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status,
                                                   "starting"_status, "running"_status, "success"_status}));

  auto again = runner_->confirm(review.id, "run", false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kReviewUnavailable);
  auto never = runner_->confirm("no-such-run", "run", false);
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error(), kReviewUnavailable);
}

class ChangesAfterReview : public LaunchFixture {
 public:
  void remove_project() { ASSERT_TRUE(storage_->remove_project(kProjectId)); }
  void write_file(const std::string& relative) { write(relative, "x"); }
  void remove_file(const std::string& relative) { std::filesystem::remove(root_ / relative); }
  void change_action(const std::function<void(models::Preset&)>& change) {
    models::Preset changed = reviewed_;
    change(changed);
    save(project({changed}));
  }
  void change_project(const std::function<void(models::Project&)>& change) {
    models::Project changed = project({reviewed_});
    change(changed);
    save(changed);
  }
  void at_age(std::uint64_t age) {
    const std::uint64_t at = started_at_ + age;
    models::set_clock_for_testing([at] { return at; });
  }
  void relink_sub() {
    std::filesystem::remove_all(root_ / "sub");
    std::filesystem::create_directories(root_ / "other");
    std::filesystem::create_directory_symlink(root_ / "other", root_ / "sub");
  }

  models::Preset reviewed_;
  std::uint64_t started_at_ = 0;
};

// A refusal before "starting": the action as reviewed, what changes after
// the review, and how the user confirms.
struct EarlyRefusal {
  std::string name;
  std::function<void(models::Preset&)> setup;
  std::function<void(ChangesAfterReview&)> after_review;
  std::string confirmation;
  std::string category;
  std::string message;
};

void PrintTo(const EarlyRefusal& refusal, std::ostream* out) { *out << refusal.name; }

class ConfirmRefusals : public ChangesAfterReview,
                        public ::testing::WithParamInterface<EarlyRefusal> {};

const std::string kChanged =
    "Action configuration changed after review. Review the new configuration.";
const std::string kMismatch = "Explicit confirmation did not match this execution request.";
const std::string kPreflightChanged = "Preflight conditions changed. Review a new request.";

INSTANTIATE_TEST_SUITE_P(
    EveryCheckBeforeStarting, ConfirmRefusals,
    ::testing::Values(
        EarlyRefusal{"ProjectRemoved", nullptr,
                     [](ChangesAfterReview& f) { f.remove_project(); },
                     "run", "authorization", "Project was removed after review."},
        EarlyRefusal{"PinOnly", nullptr,
                     [](ChangesAfterReview& f) { f.change_action([](models::Preset& p) { p.pinned = true; }); },
                     "run", "confirmation_changed", kChanged},
        EarlyRefusal{"SortOrderOnly", nullptr,
                     [](ChangesAfterReview& f) { f.change_action([](models::Preset& p) { p.sort_order = 7; }); },
                     "run", "confirmation_changed", kChanged},
        EarlyRefusal{"ActionRemoved", nullptr,
                     [](ChangesAfterReview& f) {
                       f.change_project([](models::Project& p) { p.commands.clear(); });
                     },
                     "run", "confirmation_changed", kChanged},
        EarlyRefusal{"ProjectRenamed", nullptr,
                     [](ChangesAfterReview& f) {
                       f.change_project([](models::Project& p) { p.name = "Renamed"; });
                     },
                     "run", "confirmation_changed", kChanged},
        EarlyRefusal{"ProjectPathChanged", nullptr,
                     [](ChangesAfterReview& f) {
                       f.change_project([](models::Project& p) { p.path += "/."; });
                     },
                     "run", "confirmation_changed", kChanged},
        EarlyRefusal{"Age300001", nullptr, [](ChangesAfterReview& f) { f.at_age(300001); }, "run",
                     "confirmation_expired", "Confirmation expired after five minutes."},
        EarlyRefusal{"Capitalised", nullptr, nullptr, "Run", "confirmation", kMismatch},
        EarlyRefusal{"LeadingBlank", nullptr, nullptr, " run", "confirmation", kMismatch},
        EarlyRefusal{"NameForAnUnprotectedAction", nullptr, nullptr, "Demo", "confirmation", kMismatch},
        EarlyRefusal{"RunForAProtectedAction", [](models::Preset& p) { p.dangerous = true; }, nullptr,
                     "run", "confirmation", kMismatch},
        EarlyRefusal{"WarningsNotAccepted",
                     [](models::Preset& p) { p.policy.expected_artifacts = {"out.txt"}; }, nullptr,
                     "run", "warning_policy", "Preflight warnings were not approved."},
        EarlyRefusal{"ANewWarning", [](models::Preset& p) { p.policy.expected_artifacts = {"new.txt"}; },
                     [](ChangesAfterReview& f) { f.write_file("new.txt"); }, "run",
                     "preflight_changed", kPreflightChanged},
        EarlyRefusal{"ABlockedCheck", [](models::Preset& p) { p.policy.required_files = {"needed.txt"}; },
                     [](ChangesAfterReview& f) { f.remove_file("needed.txt"); },
                     "run", "preflight_changed", kPreflightChanged},
        EarlyRefusal{"WorkingDirectoryMoved", [](models::Preset& p) { p.cwd = "sub"; },
                     [](ChangesAfterReview& f) { f.relink_sub(); }, "run", "confirmation_changed",
                     "Working directory changed after review."}),
    [](const ::testing::TestParamInfo<EarlyRefusal>& info) { return info.param.name; });

TEST_P(ConfirmRefusals, RefusesWithItsCategoryAndConsumesTheReview) {
  const EarlyRefusal& c = GetParam();
  std::filesystem::create_directories(root_ / "sub");
  write("out.txt", "old output");
  write("needed.txt", "");
  reviewed_ = action("act", "echo refused");
  if (c.setup) c.setup(reviewed_);
  register_actions({reviewed_});
  const models::Run review = prepared("act");
  started_at_ = review.started_at;
  if (c.after_review) c.after_review(*this);

  // Warnings accepted: only the case without that acceptance is refused for them.
  auto refused = runner_->confirm(review.id, c.confirmation, c.category != "warning_policy");
  expect_refused(refused, c.category, c.message, "awaiting_confirmation"_status);
  EXPECT_FALSE(refused->details.confirmation);
  EXPECT_FALSE(refused->pid);
  if (c.category == "preflight_changed") {
    // The pushed failure shows the fresh checks.
    EXPECT_NE(refused->details.preflight, review.details.preflight);
  } else {
    EXPECT_EQ(refused->details.preflight, review.details.preflight);
  }
  auto again = runner_->confirm(review.id, "run", true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kReviewUnavailable);
}

using ConfirmPasses = ChangesAfterReview;

TEST_F(ConfirmPasses, WhatMayDifferOrMatchExactlyPasses) {
  struct Pass {
    std::string name;
    std::function<void(models::Preset&)> setup;
    std::function<void(ChangesAfterReview&)> after_review;
    std::string confirmation;
    bool warnings;
  };
  const std::vector<Pass> cases = {
      {"age exactly 300000", nullptr, [](ChangesAfterReview& f) { f.at_age(300000); }, "run", false},
      {"other project fields changed", nullptr,
       [](ChangesAfterReview& f) {
         f.change_project([](models::Project& p) {
           p.description = "changed";
           p.favorite = true;
         });
       },
       "run", false},
      {"protected with the project's name", [](models::Preset& p) { p.dangerous = true; }, nullptr,
       "Demo", false},
      {"accepted warnings unchanged", [](models::Preset& p) { p.policy.expected_artifacts = {"out.txt"}; },
       nullptr, "run", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::set_clock_for_testing({});
    write("out.txt", "old output");
    reviewed_ = action("act-" + std::to_string(&c - cases.data()), "true");
    if (c.setup) c.setup(reviewed_);
    register_actions({reviewed_});
    const models::Run review = prepared(reviewed_.id);
    started_at_ = review.started_at;
    if (c.after_review) c.after_review(*this);
    auto run = runner_->confirm(review.id, c.confirmation, c.warnings);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status, "running"_status) << (run->details.failure ? run->details.failure->evidence : "");
    models::set_clock_for_testing({});
    EXPECT_TRUE(updates_->wait_final(run->id));
    if (c.warnings) {
      EXPECT_EQ(run->details.confirmation->warning_overrides,
                std::vector<std::string>{"artifact:out.txt"});
      ASSERT_EQ(run->details.artifacts.size(), 1u);
      EXPECT_EQ(run->details.artifacts[0].size, 10u);
    }
  }
}

class LateRefusals : public LaunchFixture {
 protected:
  Result<models::Run> launch_action(models::Preset preset, bool warnings = false) {
    register_actions({preset});
    const models::Run review = prepared(preset.id);
    return runner_->confirm(review.id, "run", warnings);
  }

  // A companion integration whose shell is `shell`.
  void integrate_with_shell(std::string shell) {
    runner_->set_integration_source([shell](std::string_view command) {
      return std::optional(harborwick::CommandIntegration{"/opt/none", shell, std::string(command)});
    });
  }
};

TEST_F(LateRefusals, BindingsAreCheckedAfterStarting) {
  set_variable("TORVANE_TEST_HOST", "value");
  set_variable("TORVANE_TEST_BINARY", "\xff\xfe");
  models::Preset bad_name = action("bad-name", "true");
  bad_name.env = {{"BAD-NAME", "TORVANE_TEST_HOST"}};
  expect_refused(launch_action(bad_name), "configuration", "Invalid environment variable name.",
                 "starting"_status);
  models::Preset not_text = action("not-text", "true");
  not_text.env = {{"CHILD", "TORVANE_TEST_BINARY"}};
  auto refused = launch_action(not_text);
  expect_refused(refused, "missing_environment",
                 "Environment variable TORVANE_TEST_BINARY is unavailable.", "starting"_status);
  ASSERT_GE(updates_->of(refused->id).size(), 2u);
  EXPECT_EQ(updates_->of(refused->id).rbegin()[1].status, "starting"_status);
}

TEST_F(LateRefusals, AnActionSavedWhilePreflightRanIsRefused) {
  models::Preset original = action("act", "true");
  // Saves a changed action as soon as "starting" is pushed, as a save from
  // the interface could while the launch is under way.
  auto store = storage_;
  const models::Project changed = [&] {
    models::Preset edited = original;
    edited.pinned = true;
    return project({edited});
  }();
  runner_ = Runner::create(storage_, [updates = updates_, store, changed](const models::Run& run) {
    if (run.status == "starting"_status) {
      EXPECT_TRUE(store->save_project(changed));
    }
    updates->add(run);
  });
  expect_refused(launch_action(original), "confirmation_changed",
                 "Action changed while preflight was running. Review a new request.", "starting"_status);
}

TEST_F(LateRefusals, AFailedBackupStartsNothing) {
  write("real.txt", "data");
  std::filesystem::create_symlink(root_ / "real.txt", root_ / "link.txt");
  models::Preset preset = action("act", "touch started.txt");
  preset.policy.expected_artifacts = {"link.txt"};
  auto refused = launch_action(preset, true);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->details.failure->category, "backup");
  EXPECT_TRUE(refused->details.failure->summary.starts_with("Backup failed; command was not started: "))
      << refused->details.failure->summary;
  expect_refused(refused, "backup", refused->details.failure->summary, "starting"_status);
  EXPECT_FALSE(std::filesystem::exists(root_ / "started.txt"));
}

TEST_F(LateRefusals, StartFailuresAreCategorised) {
  write("not-executable", "#!/bin/sh\n");
  ::chmod((root_ / "not-executable").c_str(), 0644);
  write("plain.txt", "");
  struct Case {
    std::string shell;
    std::string category;
    int error;
  };
  const std::vector<Case> cases = {
      {(root_ / "no-such-shell").string(), "missing_executable", ENOENT},
      {(root_ / "not-executable").string(), "permission_denied", EACCES},
      {(root_ / "plain.txt" / "shell").string(), "spawn", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    integrate_with_shell(c.shell);
    auto refused = launch_action(action("act-" + c.category, "true"));
    expect_refused(refused, c.category, "Could not start command: " + support::os_error(c.error),
                   "starting"_status);
  }
}

TEST_F(LateRefusals, AnUnsavedStartKillsTheWholeGroup) {
  register_actions({action("act", "sleep 30 & sleep 30")});
  const models::Run review = prepared("act");
  // The save of "running" fails, slowly enough for the shell to have started
  // its background member before the failure is known.
  const std::string refuse =
      " WHEN json_extract(NEW.data,'$.status') = 'running' BEGIN SELECT CASE WHEN (WITH RECURSIVE "
      "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT count(*) FROM c) > 0 "
      "THEN RAISE(ABORT, 'disk is full') END; END;";
  execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON runs" + refuse +
          "CREATE TRIGGER refuse_update BEFORE UPDATE ON runs" + refuse);

  auto run = runner_->confirm(review.id, "run", false);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status, "interrupted"_status);
  EXPECT_EQ(run->details.failure,
            (models::Failure{"persistence", "Command was terminated because its start could not be saved.",
                             "disk is full", "Check disk space and database permissions before retrying."}));
  ASSERT_TRUE(run->pid);
  // SIGKILL is sent before the answer; a loaded machine may take a moment to
  // carry it out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!group_members(static_cast<pid_t>(*run->pid)).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(group_members(static_cast<pid_t>(*run->pid)).empty());
  EXPECT_FALSE(live(run->id));
  EXPECT_EQ(updates_->of(run->id).back(), *run);
  // The save of its end, which the store took, replaced the last one.
  EXPECT_EQ(stored(run->id), *run);
}

// A save that fails once the review was taken ends the run: the error is
// answered, the run is shown and pushed "interrupted" with the error as
// evidence, nothing runs, and the store takes that state at the next save
// once writes work again.
TEST_F(LateRefusals, AFailedSaveDuringTheLaunchEndsTheRunAndIsWrittenLater) {
  write("dist/app.js", "1");
  models::Preset built = action("build", "touch started.txt");
  built.policy.expected_artifacts = {"dist"};
  register_actions({action("act", "touch started.txt"), built});
  struct Case {
    const char* name;
    const char* action;
    // The SQL condition under which a save fails.
    const char* refused;
    models::RunStatus last_stored;
  };
  const Case cases[] = {
      {"the save of starting", "act", "json_extract(NEW.data,'$.status') <> 'awaiting_confirmation'",
       "awaiting_confirmation"_status},
      {"the save of the backed-up artifacts", "build",
       "json_array_length(json_extract(NEW.data,'$.details.artifacts')) > 0", "starting"_status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const models::Run review = prepared(c.action);
    const std::string when = std::string(" WHEN ") + c.refused + " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";
    execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON runs" + when +
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON runs" + when);
    auto run = runner_->confirm(review.id, "run", true);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "disk is full");
    EXPECT_EQ(stored(review.id)->status, c.last_stored);
    const models::Run pushed = updates_->of(review.id).back();
    EXPECT_EQ(pushed.status, "interrupted"_status);
    ASSERT_TRUE(pushed.details.failure);
    EXPECT_EQ(pushed.details.failure->evidence, "disk is full");
    EXPECT_EQ(shown(review.id), pushed);
    EXPECT_FALSE(live(review.id));
    EXPECT_EQ(runner_->stop(review.id), fail("Process is no longer running"));

    allow_saves();
    runner_->retry_unsaved();
    EXPECT_EQ(stored(review.id), pushed);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "started.txt"));
}

// A confirmation whose own checks cannot be made (the preflight job fails,
// the stored projects cannot be read) answers the error and ends the run:
// shown, pushed and stored "interrupted" with the error as evidence, and
// nothing runs.
TEST_F(LateRefusals, AConfirmationWhoseChecksFailEndsTheRun) {
  register_actions({action("act", "touch started.txt")});
  struct Case {
    const char* name;
    std::function<void()> break_it;
    std::function<void()> mend_it;
    const char* error;
  };
  const Case cases[] = {
      {"the preflight job fails",
       [&] { runner_->set_preflight_hook([] { throw std::runtime_error("probe crashed"); }); },
       [&] { runner_->set_preflight_hook([] {}); }, "Preflight job failed: probe crashed"},
      {"the projects cannot be read", [&] { execute("ALTER TABLE projects RENAME TO projects_away;"); },
       [&] { execute("ALTER TABLE projects_away RENAME TO projects;"); }, "no such table: projects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const models::Run review = prepared("act");
    c.break_it();
    auto run = runner_->confirm(review.id, "run", true);
    c.mend_it();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.error);
    const models::Run ended = updates_->of(review.id).back();
    EXPECT_EQ(ended.status, "interrupted"_status);
    ASSERT_TRUE(ended.details.failure);
    EXPECT_EQ(ended.details.failure->evidence, c.error);
    EXPECT_EQ(stored(review.id), ended);
    EXPECT_EQ(shown(review.id), ended);
    EXPECT_FALSE(live(review.id));
    EXPECT_EQ(runner_->stop(review.id), fail("Process is no longer running"));
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "started.txt"));
}

// A launch that meets a poisoned live-run lock answers the error and ends
// the run it had recorded "starting", with nothing started.
TEST_F(LateRefusals, APoisonedLiveRunLockEndsTheLaunchingRun) {
  register_actions({action("act", "touch started.txt")});
  const models::Run review = prepared("act");
  try {
    auto lock = active_table().lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  auto run = runner_->confirm(review.id, "run", false);
  EXPECT_EQ(run, fail(kPoisonedLock));
  const models::Run ended = updates_->of(review.id).back();
  EXPECT_EQ(ended.status, "interrupted"_status);
  EXPECT_EQ(ended.details.failure->evidence, kPoisonedLock);
  EXPECT_EQ(stored(review.id), ended);
  EXPECT_FALSE(std::filesystem::exists(root_ / "started.txt"));
}

TEST_F(Confirm, ConflictingConfirmationsAtOnceLaunchOnlyOne) {
  register_actions({action("serve", "sleep 30")});
  const models::Run first = prepared("serve");
  const models::Run second = prepared("serve");
  Result<models::Run> results[2];
  {
    std::jthread a([&] { results[0] = runner_->confirm(first.id, "run", false); });
    std::jthread b([&] { results[1] = runner_->confirm(second.id, "run", false); });
  }
  ASSERT_TRUE(results[0]) << results[0].error();
  ASSERT_TRUE(results[1]) << results[1].error();
  const int running = results[0]->status == "running"_status ? 0 : 1;
  const models::Run& launched = *results[running];
  EXPECT_EQ(launched.status, "running"_status);
  expect_refused(results[1 - running], "concurrency",
                 "A conflicting execution is active. Wait for it to finish before retrying.",
                 "starting"_status);
  EXPECT_TRUE(live(launched.id));
  ASSERT_TRUE(runner_->stop(launched.id));
  auto ended = updates_->wait_final(launched.id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "cancelled"_status);
}

TEST_F(Confirm, TheChildSeesTheLaunchEnvironmentAndBindings) {
  set_variable("TORVANE_TEST_PATH", "/opt/custom/bin:/usr/bin:/bin");
  set_variable("TORVANE_TEST_COLOR", "never");
  set_variable("TORVANE_TEST_PLAIN", "plain-7e1c");
  set_variable("HARBORWICK_BIN_UNRELATED", "x");
  models::Preset bound = action("bound", "env > bound.env; echo \"$PLAIN\"");
  bound.env = {{"PATH", "TORVANE_TEST_PATH"}, {"NO_COLOR", "TORVANE_TEST_COLOR"},
               {"PLAIN", "TORVANE_TEST_PLAIN"}};
  models::Preset unbound = action("unbound", "env > unbound.env; pwd -P > where.txt");
  unbound.cwd = "sub";
  std::filesystem::create_directories(root_ / "sub");
  register_actions({bound, unbound});

  for (const std::string id : {"bound", "unbound"}) {
    auto run = runner_->confirm(prepared(id).id, "run", false);
    ASSERT_TRUE(run) << run.error();
    auto ended = updates_->wait_final(run->id);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, "success"_status) << ended->output;
    if (id == "bound") {
      EXPECT_EQ(ended->output, "[REDACTED]\n");  // a bound value is a secret
    }
  }
  const auto with_bindings = parse_environment(read("bound.env"));
  EXPECT_EQ(with_bindings.at("PATH"), "/opt/custom/bin:/usr/bin:/bin");
  EXPECT_EQ(with_bindings.at("NO_COLOR"), "1");
  EXPECT_EQ(with_bindings.at("PYTHONUNBUFFERED"), "1");
  EXPECT_EQ(with_bindings.at("PLAIN"), "plain-7e1c");
  EXPECT_EQ(with_bindings.at("TORVANE_TEST_PLAIN"), "plain-7e1c");  // the application's own
  EXPECT_FALSE(with_bindings.contains("HARBORWICK_BIN"));

  const auto plain = parse_environment(read("sub/unbound.env"));
  EXPECT_EQ(plain.at("PATH"), execution::execution_path());
  EXPECT_EQ(plain.at("NO_COLOR"), "1");
  EXPECT_EQ(plain.at("PYTHONUNBUFFERED"), "1");
  EXPECT_FALSE(plain.contains("PLAIN"));
  EXPECT_EQ(read("sub/where.txt"), (root_ / "sub").string() + "\n");
}

TEST_F(Confirm, ASecretThatIsNotUtf8IsRedactedEverywhere) {
  set_variable("TORVANE_TEST_BYTES_TOKEN", "\xff\xfe" "ascii-part-3f9a");
  register_actions({action("leak", "printf 'a %s b\\n' \"$TORVANE_TEST_BYTES_TOKEN\"; "
                                   "printf '%s' \"$TORVANE_TEST_BYTES_TOKEN\" >&2")});
  auto run = runner_->confirm(prepared("leak").id, "run", false);
  ASSERT_TRUE(run) << run.error();
  auto ended = updates_->wait_final(run->id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "success"_status) << ended->output;
  auto leaks = [](const models::Run& seen) {
    bool found = seen.output.find("ascii-part-3f9a") != std::string::npos;
    for (const auto& event : seen.details.output_events) {
      found = found || event.text.find("ascii-part-3f9a") != std::string::npos;
    }
    return found;
  };
  EXPECT_NE(ended->output.find("a [REDACTED] b\n"), std::string::npos) << ended->output;
  EXPECT_NE(ended->output.find("[stderr] [REDACTED]"), std::string::npos) << ended->output;
  for (const auto& pushed : updates_->of(run->id)) EXPECT_FALSE(leaks(pushed)) << pushed.output;
  const auto saved = stored(run->id);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(leaks(*saved));
}

// The review and the confirmation's fresh checks redact ids alike, so an
// accepted warning whose id names a secret is still the one reviewed; the
// backup and the verified artifact keep no trace of it either, pushed or
// stored.
TEST_F(Confirm, AnAcceptedWarningWhoseIdHoldsASecretStaysAcceptedAndRedacted) {
  set_variable("TORVANE_TEST_DEPLOY_TOKEN", "tok-5150-secret");
  write("tok-5150-secret.out", "old output");
  models::Preset preset = action("art", "true");
  preset.policy.expected_artifacts = {"tok-5150-secret.out"};
  register_actions({preset});
  const models::Run review = prepared("art");
  EXPECT_TRUE(std::ranges::any_of(review.details.preflight, [](const models::PreflightCheck& check) {
    return check.id == "artifact:[REDACTED].out" && check.result == "warning"_check;
  }));
  auto run = runner_->confirm(review.id, "run", true);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status, "running"_status) << (run->details.failure ? run->details.failure->evidence : "");
  ASSERT_TRUE(run->details.confirmation);
  EXPECT_EQ(run->details.confirmation->warning_overrides,
            std::vector<std::string>{"artifact:[REDACTED].out"});
  auto ended = updates_->wait_final(run->id);
  ASSERT_TRUE(ended);
  std::vector<models::Run> seen = updates_->of(run->id);
  seen.push_back(*stored(run->id));
  for (const auto& pushed : seen) {
    for (const auto& check : pushed.details.preflight) {
      EXPECT_EQ(check.id.find("tok-5150-secret"), std::string::npos) << check.id;
      EXPECT_EQ(check.explanation.find("tok-5150-secret"), std::string::npos) << check.explanation;
    }
    // The backup taken before the run and the artifact verified after it.
    for (const auto& artifact : pushed.details.artifacts) {
      EXPECT_EQ(artifact.path.find("tok-5150-secret"), std::string::npos) << artifact.path;
    }
  }
  EXPECT_EQ(ended->status, "success"_status);
  EXPECT_EQ(ended->details.artifacts.size(), 2u);
  const std::string kept = stored(run->id)->serialize();
  EXPECT_EQ(kept.find("tok-5150-secret"), std::string::npos) << kept;
}

TEST_F(Confirm, ALaunchUnderTheCompanionRunsTheWrappedCommand) {
  harborwick::SearchEnvironment search;
  if (!harborwick::compatible_shell(search)) GTEST_SKIP() << "no bash or zsh on this machine";
  harborwick::testing::FakeInstallation installed;
  harborwick::testing::FakeCompanion companion("{\"id\":\"c-1\"}");
  // The live probe never runs as root; the fake tool answers the same probe.
  const auto probe = companion.probe_as(installed.executable());
  ASSERT_TRUE(probe && probe->enabled);
  runner_->set_integration_source([probe, search](std::string_view command) {
    return harborwick::command_integration(command, probe, search);
  });
  register_actions({action("dev", "echo \"under $HARBORWICK_BIN\"")});
  auto run = runner_->confirm(prepared("dev").id, "run", false);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->command, "echo \"under $HARBORWICK_BIN\"");
  auto ended = updates_->wait_final(run->id);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, "success"_status) << ended->output;
  EXPECT_EQ(ended->output, "under " + installed.executable() + "\n");
  EXPECT_EQ(harborwick::testing::read_file(installed.marker()), installed.executable() + "\n");
}

}  // namespace
}  // namespace torvane::runner
