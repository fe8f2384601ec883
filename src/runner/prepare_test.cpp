/*
 * Tests Runner::prepare through LaunchFixture: the three saved and pushed states of a parked run,
 * requests rejected before any run exists, retries, refusals by checks and by policy, and
 * redaction of secrets. They also cover how a run ends when a save, the preflight job or the
 * parking fails. PrepareLimits writes reviews straight into the pending table to drive expiry and
 * capacity.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "runner/launch_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::runner {
namespace {

using testing::kProjectId;
using testing::LaunchFixture;

using Prepare = LaunchFixture;

// The state of each recorded transition in order, so a run's whole path compares in one assertion.
std::vector<models::Status> states(const models::Run& run) {
  std::vector<models::Status> names;
  for (const auto& transition : run.details.transitions) names.push_back(transition.state);
  return names;
}

TEST_F(Prepare, AFirstRunIsStoredAndPushedInThreeStatesThenParked) {
  register_actions({action("echo", "echo hello")});
  auto run = runner_->prepare(std::string(kProjectId), "echo", std::nullopt);
  ASSERT_TRUE(run) << run.error();

  EXPECT_EQ(run->status, "awaiting_confirmation"_status);
  // Revision 2 after three saves numbered 0, 1 and 2.
  EXPECT_EQ(run->details.revision, 2u);
  EXPECT_EQ(states(*run),
            (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status}));
  EXPECT_EQ(run->project_id, kProjectId);
  EXPECT_EQ(run->project_name, "Demo");
  EXPECT_EQ(run->preset_id, "echo");
  EXPECT_EQ(run->name, "Action echo");
  EXPECT_EQ(run->command, "echo hello");
  // The directory resolves to the project root, so cwd is unchanged.
  EXPECT_EQ(run->cwd, root_.string());
  EXPECT_EQ(run->category, "Development");
  EXPECT_EQ(run->environment, "local");
  EXPECT_EQ(run->details.risk, "caution");
  EXPECT_EQ(run->details.trigger_source, "manual");
  EXPECT_EQ(run->details.log_reference, "sqlite:runs/" + run->id);
  EXPECT_FALSE(run->details.correlation_id.empty());
  // A fresh id of its own, not a copy of the run id.
  EXPECT_NE(run->details.correlation_id, run->id);
  EXPECT_FALSE(run->details.retry_of);
  EXPECT_FALSE(run->details.confirmation);
  EXPECT_FALSE(run->details.failure);
  EXPECT_FALSE(run->pid);
  EXPECT_FALSE(run->ended_at);
  ASSERT_FALSE(run->details.preflight.empty());
  EXPECT_EQ(run->details.preflight.front().id, "directory");
  EXPECT_EQ(run->details.preflight.front().result, "pass"_check);

  // One push per saved state. The first has revision 0, one transition and no checks yet; the last
  // equals both the returned run and the stored one.
  const auto pushed = updates_->of(run->id);
  ASSERT_EQ(pushed.size(), 3u);
  EXPECT_EQ(pushed[0].status, "queued"_status);
  EXPECT_EQ(pushed[0].details.revision, 0u);
  EXPECT_EQ(pushed[0].details.transitions.size(), 1u);
  EXPECT_TRUE(pushed[0].details.preflight.empty());
  EXPECT_EQ(pushed[0].cwd, root_.string());
  EXPECT_EQ(pushed[1].status, "preflighting"_status);
  EXPECT_EQ(pushed[1].details.revision, 1u);
  EXPECT_EQ(pushed[2], *run);
  EXPECT_EQ(stored(run->id), *run);
  EXPECT_TRUE(parked(run->id));
}

TEST_F(Prepare, RequestsThatNameNothingRunnableCreateNoRun) {
  // Suggestions are not among the project's commands, so they cannot be prepared.
  models::Project registered = project({action("echo", "echo hello"), action("other", "true")});
  registered.suggestions = {action("suggested", "echo suggested")};
  save(registered);
  const models::Run other_action = make_run("success"_status);  // project-1 / preset-1
  ASSERT_TRUE(storage_->save_run(other_action));

  struct Case {
    std::string project;
    std::string preset;
    std::optional<std::string> retry_of;
    std::string error;
  };
  // Each case fails at a different step of prepare, in the order it checks them, all before the
  // first save.
  const std::vector<Case> cases = {
      {"missing", "echo", std::nullopt, "Project not registered"},
      {"project-1", "missing", std::nullopt, "Action is not approved for this project"},
      {"project-1", "suggested", std::nullopt, "Action is not approved for this project"},
      {"project-1", "echo", "no-such-run", "Original execution is unavailable"},
      {"project-1", "echo", other_action.id, "Retry must reference the same project and action"},
  };
  for (const auto& c : cases) {
    auto run = runner_->prepare(c.project, c.preset, c.retry_of);
    ASSERT_FALSE(run) << c.project << "/" << c.preset;
    EXPECT_EQ(run.error(), c.error);
  }
  // Only the run the test saved itself is listed, and nothing was parked: no rejected request
  // created a run.
  auto runs = storage_->list(storage::kRecentRuns);
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->size(), 1u);
  auto lock = pending_table().lock();
  EXPECT_TRUE((*lock)->empty());
}

TEST_F(Prepare, ARetryOfTheSameActionIsAcceptedWhateverItsStatus) {
  register_actions({action("echo", "echo hello")});
  const models::Run first = prepared("echo");
  // Still awaiting confirmation: the retried run's status is not examined.
  auto retry = runner_->prepare(std::string(kProjectId), "echo", first.id);
  ASSERT_TRUE(retry) << retry.error();
  EXPECT_EQ(retry->status, "awaiting_confirmation"_status);
  EXPECT_EQ(retry->details.retry_of, first.id);
  // A retry leaves the original review parked; both wait side by side.
  EXPECT_TRUE(parked(first.id));
}

TEST_F(Prepare, ABlockedCheckRefusesTheRunWithPreflight) {
  // needs_file requires a file that is never written, and elsewhere names a working directory that
  // does not exist.
  models::Preset needs_file = action("needs", "echo hello");
  needs_file.policy.required_files = {"config.yml"};
  models::Preset elsewhere = action("elsewhere", "echo hello");
  elsewhere.cwd = "missing";
  register_actions({needs_file, elsewhere});

  auto blocked = runner_->prepare(std::string(kProjectId), "needs", std::nullopt);
  expect_refused(blocked, "preflight", "Preflight blocked execution. No command was started.",
                 "preflighting"_status);
  // queued, preflighting and the refusal: three pushes, the refusal saved as revision 2.
  EXPECT_EQ(updates_->of(blocked->id).size(), 3u);
  EXPECT_EQ(blocked->details.revision, 2u);

  // A working directory that does not resolve keeps the project path.
  auto unresolved = runner_->prepare(std::string(kProjectId), "elsewhere", std::nullopt);
  expect_refused(unresolved, "preflight", "Preflight blocked execution. No command was started.",
                 "preflighting"_status);
  EXPECT_EQ(unresolved->cwd, root_.string());
  // Without a resolved directory git is never inspected, so branch and commit stay empty.
  EXPECT_EQ(unresolved->branch, "");
  EXPECT_EQ(unresolved->commit, "");
  EXPECT_EQ(unresolved->details.preflight.front().result, "blocked"_check);
}

TEST_F(Prepare, WarningsBlockOnlyUnderAPolicyThatDeniesThem) {
  // With the artifact already present, its check comes out a warning, as asserted below.
  write("dist/app.js", "built");
  models::Preset lenient = action("lenient", "echo build");
  lenient.policy.expected_artifacts = {"dist/app.js"};
  // strict differs from lenient only in its id and deny_warnings, so the same warning decides both
  // outcomes.
  models::Preset strict = lenient;
  strict.id = "strict";
  strict.policy.deny_warnings = true;
  register_actions({lenient, strict});

  const models::Run parked_run = prepared("lenient");
  EXPECT_TRUE(std::ranges::any_of(parked_run.details.preflight, [](const auto& check) {
    return check.id == "artifact:dist/app.js" && check.result == "warning"_check;
  }));
  auto refused = runner_->prepare(std::string(kProjectId), "strict", std::nullopt);
  expect_refused(refused, "preflight", "Preflight blocked execution. No command was started.",
                 "preflighting"_status);
}

TEST_F(Prepare, SecretsInTheCommandAndInExplanationsAreStoredRedacted) {
  // The command names both values: one lives only in a variable, the other is also bound into the
  // child's environment through leaky.env. Both must come out redacted.
  set_variable("TORVANE_TEST_API_TOKEN", "tok-4242-secret");
  set_variable("TORVANE_TEST_BOUND_HOST", "bound-7311-value");
  // A file named after the secret, so its check's id and explanation would carry it unless
  // redacted.
  write("tok-4242-secret.cfg", "");
  models::Preset leaky = action("leaky", "echo tok-4242-secret bound-7311-value");
  leaky.env = {{"CHILD_VALUE", "TORVANE_TEST_BOUND_HOST"}};
  leaky.policy.required_files = {"tok-4242-secret.cfg"};
  register_actions({leaky});

  const models::Run run = prepared("leaky");
  EXPECT_EQ(run.command, "echo [REDACTED] [REDACTED]");
  // The check's id names the file as its explanation does: redacted, after
  // its kind.
  const auto file_check = std::ranges::find(run.details.preflight, std::string("file:[REDACTED].cfg"),
                                            &models::PreflightCheck::id);
  ASSERT_NE(file_check, run.details.preflight.end());
  EXPECT_EQ(file_check->explanation, "[REDACTED].cfg: readable");
  EXPECT_EQ(file_check->result, "pass"_check);
  // Every pushed state is checked, not only the final one.
  for (const auto& pushed : updates_->of(run.id)) {
    EXPECT_EQ(pushed.command, "echo [REDACTED] [REDACTED]");
    for (const auto& check : pushed.details.preflight) {
      EXPECT_EQ(check.explanation.find("tok-4242-secret"), std::string::npos) << check.id;
      EXPECT_EQ(check.id.find("tok-4242-secret"), std::string::npos) << check.id;
    }
  }
  EXPECT_EQ(stored(run.id)->command, "echo [REDACTED] [REDACTED]");
  // The whole serialized form is searched, so no field of the stored run keeps the secret.
  EXPECT_EQ(stored(run.id)->serialize().find("tok-4242-secret"), std::string::npos);
}

// A save that fails once the run exists ends the run: the error is
// answered, the run is shown and pushed final with its true state, no
// review is parked, and the store takes the final state at the next save
// once writes work again.
TEST_F(Prepare, AFailedSaveAfterTheFirstEndsTheRunAndIsWrittenLater) {
  models::Preset needs_file = action("needs", "echo hello");
  needs_file.policy.required_files = {"config.yml"};
  register_actions({action("echo", "echo hello"), needs_file});
  struct Case {
    const char* name;
    const char* action;
    std::initializer_list<std::string_view> saved;  // the states the store still takes
    models::RunStatus last_stored;
    models::RunStatus final_status;
    const char* category;
  };
  // In "the save of a refusal", the store stops at preflighting while the run ends failed with
  // category "preflight". In the other cases it ends interrupted with "unexpected_termination".
  const Case cases[] = {
      {"the save of preflighting", "echo", {"queued"}, "queued"_status, "interrupted"_status,
       "unexpected_termination"},
      {"the save of the review", "echo", {"queued", "preflighting"}, "preflighting"_status,
       "interrupted"_status, "unexpected_termination"},
      {"the save of a refusal", "needs", {"queued", "preflighting"}, "preflighting"_status, "failed"_status,
       "preflight"},
  };
  // Runs accumulate in the store across cases; the new run is the one listed whose id was not seen
  // before.
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only saves of the listed states succeed, so the following save fails.
    refuse_saves_except(c.saved);
    auto run = runner_->prepare(std::string(kProjectId), c.action, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().find("disk is full"), std::string::npos);
    auto runs = storage_->list(storage::kRecentRuns);
    ASSERT_TRUE(runs);
    const auto created = std::ranges::find_if(
        *runs, [&](const models::Run& listed) { return std::ranges::find(seen, listed.id) == seen.end(); });
    ASSERT_NE(created, runs->end());
    const std::string id = created->id;
    seen.push_back(id);
    EXPECT_EQ(created->status, c.last_stored);

    const auto pushed = updates_->of(id);
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed.back().status, c.final_status);
    ASSERT_TRUE(pushed.back().details.failure);
    EXPECT_EQ(pushed.back().details.failure->category, c.category);
    // What is shown follows the true final state even though the store still holds an earlier one.
    EXPECT_EQ(shown(id), pushed.back());
    // No process was ever started, so stop has nothing to signal.
    EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
    EXPECT_FALSE(parked(id));

    allow_saves();
    // Any successful write; after it the stored run must equal the final push.
    ASSERT_TRUE(runner_->save_project(project({action("echo", "echo hello"), needs_file})));
    EXPECT_EQ(stored(id), pushed.back());
    EXPECT_EQ(shown(id), pushed.back());
  }
}

// A preflight job that fails (it threw) ends the run it was checking: the
// error is answered, and the run is shown, pushed and stored "interrupted"
// with the error as evidence, never parked.
TEST_F(Prepare, APreflightJobThatFailsEndsTheRun) {
  register_actions({action("echo", "echo hello")});
  // The hook throws inside the job, so the run's error text carries the exception's what().
  runner_->set_preflight_hook([] { throw std::runtime_error("probe crashed"); });
  auto run = runner_->prepare(std::string(kProjectId), "echo", std::nullopt);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "Preflight job failed: probe crashed");
  auto runs = storage_->list(storage::kRecentRuns);
  ASSERT_TRUE(runs);
  // Exactly one run was created: the one that ended.
  ASSERT_EQ(runs->size(), 1u);
  const std::string id = runs->front().id;
  const models::Run ended = updates_->of(id).back();
  EXPECT_EQ(ended.status, "interrupted"_status);
  ASSERT_TRUE(ended.details.failure);
  EXPECT_EQ(ended.details.failure->evidence, "Preflight job failed: probe crashed");
  EXPECT_EQ(stored(id), ended);
  EXPECT_EQ(shown(id), ended);
  EXPECT_FALSE(parked(id));
  EXPECT_EQ(runner_->stop(id), fail("Process is no longer running"));
}

class PrepareLimits : public LaunchFixture {
 protected:
  // Fills `pending` with stored reviews started at `started_at`.
  std::vector<std::string> park(std::size_t count, std::uint64_t started_at) {
    std::vector<std::string> ids;
    // The lock is held across the loop, so every review is inserted under one lock.
    auto lock = pending_table().lock();
    for (std::size_t i = 0; i < count; ++i) {
      // make_run's start time sets the review's age, so expiry is controlled by `started_at`.
      models::Run run = make_run("awaiting_confirmation"_status, started_at);
      EXPECT_TRUE(storage_->save_run(run));
      ids.push_back(run.id);
      (*lock)->emplace(run.id, Review{run, models::Project{}, models::Preset{}});
    }
    return ids;
  }

  std::size_t pending_count() {
    // Locks for each call; the table is shared with the runner under test.
    auto lock = pending_table().lock();
    return (*lock)->size();
  }
};

// Where the parking fails (the review table's lock poisoned, or the store
// refusing an expired review's ending), the new run ends too: shown, pushed
// and, once writes work, stored "interrupted" with the error as evidence,
// and not parked.
TEST_F(PrepareLimits, ARunThatCannotBeParkedEnds) {
  register_actions({action("echo", "echo hello")});
  struct Case {
    const char* name;
    std::function<void()> fault;  // made on a fresh Runner over the same store
    std::string error;
  };
  // In the first case, throwing while the lock is held leaves the table poisoned (kPoisonedLock).
  // The second parks a review 1 ms past kReviewValidityMs and allows only the new run's three
  // saves, so the expired review's ending fails.
  const Case cases[] = {
      {"a poisoned review table",
       [&] {
         try {
           auto lock = pending_table().lock();
           throw std::runtime_error("inside");
         } catch (const std::runtime_error&) {
         }
       },
       std::string(kPoisonedLock)},
      {"an expired review whose ending the store refuses",
       [&] {
         park(1, models::now() - kReviewValidityMs - 1);
         refuse_saves_except({"queued", "preflighting", "awaiting_confirmation"});
       },
       "disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Runner per case gives a fresh pending table, so the poisoned table of one case does
    // not leak into the next. Pushes still go to the shared recorder.
    runner_ = Runner::create(storage_, [updates = updates_](const models::Run& pushed) { updates->add(pushed); });
    c.fault();
    // Snapshot taken after the fault, so the new run is the one id missing from it.
    auto before = storage_->list(storage::kRecentRuns);
    ASSERT_TRUE(before);
    auto run = runner_->prepare(std::string(kProjectId), "echo", std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().find(c.error), std::string::npos) << run.error();
    auto runs = storage_->list(storage::kRecentRuns);
    ASSERT_TRUE(runs);
    std::string id;
    for (const models::Run& listed : *runs) {
      if (std::ranges::find(*before, listed.id, &models::Run::id) == before->end()) id = listed.id;
    }
    ASSERT_FALSE(id.empty());
    const models::Run ended = updates_->of(id).back();
    EXPECT_EQ(ended.status, "interrupted"_status);
    EXPECT_NE(ended.details.failure->evidence.find(c.error), std::string::npos);
    EXPECT_EQ(shown(id), ended);
    // Only the store fault leaves the ended run unsaved; with a poisoned table the store still
    // worked and already holds it.
    if (c.error == "disk is full") {
      allow_saves();
      runner_->retry_unsaved();
    }
    EXPECT_EQ(stored(id), ended);
  }
}

TEST_F(PrepareLimits, AHundredValidReviewsRefuseANewOneForCapacity) {
  register_actions({action("echo", "echo hello")});
  // A fixed clock makes every review's age exact.
  const std::uint64_t now = 1'900'000'000'000;
  models::set_clock_for_testing([&] { return now; });
  park(99, now);
  // The oldest still valid: exactly 300000 ms is not expired.
  park(1, now - 300000);

  auto refused = runner_->prepare(std::string(kProjectId), "echo", std::nullopt);
  // Refused only at the capacity check, so it fails from awaiting_confirmation, after that save.
  expect_refused(refused, "capacity", "Too many pending requests. Cancel an existing review.",
                 "awaiting_confirmation"_status);
  std::vector<models::Status> pushed;
  for (const auto& run : updates_->of(refused->id)) pushed.push_back(run.status);
  EXPECT_EQ(pushed, (std::vector<models::Status>{"queued"_status, "preflighting"_status, "awaiting_confirmation"_status,
                                              "failed"_status}));
  // Still 100: the refused run was not parked, and no review had expired.
  EXPECT_EQ(pending_count(), 100u);
}

TEST_F(PrepareLimits, ExpiredReviewsAreFailedToMakeRoom) {
  register_actions({action("echo", "echo hello")});
  const std::uint64_t now = 1'900'000'000'000;
  models::set_clock_for_testing([&] { return now; });
  park(99, now);
  // 300001 ms old, one past the boundary shown valid in the capacity test, so prepare fails it.
  const auto expired = park(1, now - 300001);

  const models::Run run = prepared("echo");
  EXPECT_TRUE(parked(run.id));
  EXPECT_FALSE(parked(expired[0]));
  // The expired review's slot went to the new run, so the count is unchanged.
  EXPECT_EQ(pending_count(), 100u);
  auto old = stored(expired[0]);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, "failed"_status);
  EXPECT_EQ(old->details.failure->category, "confirmation_expired");
  EXPECT_EQ(old->details.failure->summary, "Confirmation expired. Review a new execution request.");
  // park pushes nothing, so the single push is the expired review's failure.
  EXPECT_EQ(updates_->of(expired[0]).size(), 1u);
}

}  // namespace
}  // namespace torvane::runner
