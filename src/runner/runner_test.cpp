/*
 * Tests of the Runner's public operations, run on a fixture that supplies the store, a recorder of
 * pushed updates and direct access to the live and pending tables. Most tests seed those tables by
 * hand instead of launching, then check three views of a run: what was stored, what was pushed and
 * what the Runner shows. Locks are poisoned by throwing while one is held, and the store is made
 * to refuse writes, so that both failure paths run. Two tests start a real `/bin/sleep` tree to
 * see which signal shutdown sends.
 */
#include "runner/runner.hpp"

#include <signal.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "runner/runner_test_support.hpp"

using namespace torvane::models::literals;

namespace torvane::runner {
namespace {

using testing::alive;
using testing::RunnerFixture;

using RunnerTest = RunnerFixture;

// Takes the live-run lock and throws while holding it, which poisons that lock for good; the catch
// only keeps the exception from ending the test.
void poison(Guarded<ActiveMap>& map) {
  try {
    auto lock = map.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
}

// The same for the pending-review lock; the two tables are different Guarded types, so each needs
// its own overload.
void poison(Guarded<PendingMap>& map) {
  try {
    auto lock = map.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
}

// Exactly one push is expected, and it must equal both the given run and the stored row.
TEST_F(RunnerTest, RecordSavesThenPushes) {
  const models::Run run = make_run("queued"_status);
  ASSERT_TRUE(runner_->record(run));
  EXPECT_EQ(stored(run.id), run);
  EXPECT_EQ(updates_->of(run.id), std::vector<models::Run>{run});
}

// The old failure must be replaced whole: the summary and the evidence both take the refusal's
// message, and the next step is kRetryNextStep.
TEST_F(RunnerTest, FailRefusesARunWithTheRetryNextStep) {
  models::Run run = make_run("preflighting"_status);
  run.details.failure = models::Failure{"old", "old", "old", "old"};
  auto failed = runner_->refuse(run, {"preflight", "Preflight blocked execution. No command was started."});
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->status, "failed"_status);
  EXPECT_EQ(failed->details.failure,
            (models::Failure{"preflight", "Preflight blocked execution. No command was started.",
                             "Preflight blocked execution. No command was started.",
                             "Resolve the reported check, then create a new attempt with Retry."}));
  EXPECT_EQ(stored(run.id), *failed);
  EXPECT_EQ(updates_->of(run.id), std::vector<models::Run>{*failed});
}

// A finished run cannot move to "failed", so refuse answers an error, the stored row stays as it
// was and nothing is pushed.
TEST_F(RunnerTest, FailThatCannotMoveOrSaveChangesNothing) {
  const models::Run finished = make_run("success"_status);
  ASSERT_TRUE(storage_->save_run(finished));
  auto refused = runner_->refuse(finished, {"capacity", "Too many pending requests. Cancel an existing review."});
  ASSERT_FALSE(refused);
  EXPECT_EQ(stored(finished.id), finished);

  EXPECT_TRUE(updates_->of(finished.id).empty());
}

// A refusal or a cancellation whose save fails answers the store's error,
// while the run is final in memory: pushed and shown as it is, no longer
// stoppable, and written by the next save once writes work again.
TEST_F(RunnerTest, AnEndingTheStoreRefusesIsKeptShownAndWrittenLater) {
  // Both runs are stored first, so the later checks can show that the stored rows keep their old
  // state while the store refuses writes.
  const models::Run preflighting = make_run("preflighting"_status);
  const models::Run reviewed = make_run("awaiting_confirmation"_status);
  ASSERT_TRUE(storage_->save_run(preflighting));
  ASSERT_TRUE(storage_->save_run(reviewed));
  {
    // The review is put straight into the pending table so that stop finds something to cancel.
    auto lock = pending_table().lock();
    ASSERT_TRUE(lock);
    (*lock)->emplace(reviewed.id, Review{reviewed, models::Project{}, models::Preset{}});
  }
  // From here on every save fails, with an error the loop expects to contain "disk is full".
  refuse_saves_except("none");
  struct Case {
    const char* name;
    std::function<Result<void>()> end;
    const models::Run& run;
    models::RunStatus status;
  };
  // Two ways of ending a run whose save fails: a refusal gives "failed", and a review's
  // cancellation gives "cancelled".
  const Case cases[] = {
      {"a refusal", [&]() -> Result<void> {
         auto refused = runner_->refuse(preflighting, {"preflight", "blocked"});
         if (!refused) return fail(refused.error());
         return {};
       },
       preflighting, "failed"_status},
      {"a review's cancellation", [&] { return runner_->stop(reviewed.id); }, reviewed, "cancelled"_status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ended = c.end();
    // The ending answers the store's error, yet the run is pushed once with its final status, and
    // shown and loaded from the unsaved table.
    ASSERT_FALSE(ended);
    EXPECT_NE(ended.error().find("disk is full"), std::string::npos);
    const auto pushed = updates_->of(c.run.id);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].status, c.status);
    EXPECT_EQ(shown(c.run.id), pushed[0]);
    auto loaded = runner_->load(c.run.id);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->run, pushed[0]);
    // The review has left the pending table even though its save failed, so a second stop finds
    // nothing.
    EXPECT_EQ(runner_->stop(c.run.id), fail("Process is no longer running"));
    // The stored row is still the run as it was before it ended.
    EXPECT_EQ(stored(c.run.id), c.run);
  }
  // Once saves work again, a single record of an unrelated run is enough, because a successful
  // save also writes the runs kept unsaved.
  allow_saves();
  // The next save of anything writes them.
  ASSERT_TRUE(runner_->record(make_run("queued"_status)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored(c.run.id), updates_->of(c.run.id).back());
    EXPECT_EQ(shown(c.run.id), updates_->of(c.run.id).back());
  }
}

TEST_F(RunnerTest, StoppingAReviewCancelsItOnce) {
  // The runs are cancelled with the "user_cancellation" category; a repeated stop and an unknown
  // id both answer kNoLongerRunning.
  models::Run run = make_run("awaiting_confirmation"_status);
  ASSERT_TRUE(storage_->save_run(run));
  {
    auto lock = pending_table().lock();
    ASSERT_TRUE(lock);
    (*lock)->emplace(run.id, Review{run, models::Project{}, models::Preset{}});
  }
  ASSERT_TRUE(runner_->stop(run.id));
  const auto pushed = updates_->of(run.id);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].status, "cancelled"_status);
  ASSERT_TRUE(pushed[0].details.failure);
  EXPECT_EQ(pushed[0].details.failure->category, "user_cancellation");
  EXPECT_EQ(stored(run.id), pushed[0]);
  EXPECT_EQ(runner_->stop(run.id), fail("Process is no longer running"));
  EXPECT_EQ(runner_->stop("no-such-run"), fail("Process is no longer running"));
}

// With nothing else saved, the retry timer writes a kept ending once the
// store takes writes again.
TEST_F(RunnerTest, AKeptEndingIsWrittenByTheRetryTimerAlone) {
  const models::Run reviewed = make_run("awaiting_confirmation"_status);
  ASSERT_TRUE(storage_->save_run(reviewed));
  {
    auto lock = pending_table().lock();
    ASSERT_TRUE(lock);
    (*lock)->emplace(reviewed.id, Review{reviewed, models::Project{}, models::Preset{}});
  }
  refuse_saves_except("none");
  // The cancellation's save fails, so the run is kept unsaved and the retry timer starts; nothing
  // else is saved after this.
  ASSERT_FALSE(runner_->stop(reviewed.id));
  allow_saves();
  // The bound only catches a hang: the timer retries every few seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polled every 20 ms until the timer, which retries every kUnsavedRetryPeriod (5 s), has written
  // the cancelled run.
  while (stored(reviewed.id)->status != "cancelled"_status && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored(reviewed.id), updates_->of(reviewed.id).back());
}

TEST_F(RunnerTest, PoisonedLocksRefuseStopAndSnapshot) {
  // With only the pending lock poisoned, stop already fails for an id that neither table holds.
  poison(pending_table());
  EXPECT_EQ(runner_->stop("any"), fail("poisoned lock: another task failed inside"));
  // Poisoning the live-run lock as well makes snapshot fail with the same message.
  poison(active_table());
  EXPECT_FALSE(runner_->snapshot());
  EXPECT_EQ(runner_->snapshot().error(), "poisoned lock: another task failed inside");
}

TEST_F(RunnerTest, SnapshotMergesLiveRunsIntoTheStoredOnesNewestFirst) {
  models::Project project;
  project.id = "project-1";
  project.name = "Demo";
  project.path = directory_.string();
  ASSERT_TRUE(storage_->save_project(project));

  // The second argument orders the runs: 300 is newest, then the stored 200, the live-only 200 and
  // finally 100.
  const models::Run oldest = make_run("running"_status, 100);
  const models::Run newest = make_run("success"_status, 300);
  const models::Run tied = make_run("failed"_status, 200);
  ASSERT_TRUE(storage_->save_run(oldest));
  ASSERT_TRUE(storage_->save_run(newest));
  ASSERT_TRUE(storage_->save_run(tied));
  const models::Run unstored = make_run("running"_status, 200);  // live, never stored

  {
    auto lock = active_table().lock();
    ASSERT_TRUE(lock);
    // The live copy differs from the stored row in its output and cpu, so the merged entry shows
    // which source won.
    models::Run live_copy = oldest;
    live_copy.output = "live output";
    live_copy.cpu = 3.5;
    (*lock)->emplace(oldest.id, Active(live_copy, "action", StopSender()));
    (*lock)->emplace(unstored.id, Active(unstored, "action", StopSender()));
  }
  auto snapshot = runner_->snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->projects.size(), 1u);
  EXPECT_EQ(snapshot->projects[0].id, "project-1");
  // Four runs, not five: oldest is both stored and live, yet it appears once, as its live copy.
  ASSERT_EQ(snapshot->runs.size(), 4u);
  EXPECT_EQ(snapshot->runs[0].id, newest.id);
  EXPECT_EQ(snapshot->runs[1].id, tied.id);      // stored before appended live runs
  EXPECT_EQ(snapshot->runs[2].id, unstored.id);  // the live run absent from the store
  EXPECT_EQ(snapshot->runs[3].id, oldest.id);
  EXPECT_EQ(snapshot->runs[3].output, "live output");
  EXPECT_EQ(snapshot->runs[3].cpu, 3.5);
}

TEST_F(RunnerTest, AppendBoundsTheLogAndPushesOnlyTheFirstOutput) {
  const models::Run run = make_run("running"_status);
  {
    auto lock = active_table().lock();
    ASSERT_TRUE(lock);
    (*lock)->emplace(run.id, Active(run, "action", StopSender()));
  }
  // Only this first chunk pushes (revision 1); each later append raises the revision without a
  // push.
  runner_->append(run.id, "first", OutputStream::kStdout);
  runner_->append(run.id, "[stderr] second", OutputStream::kStderr);
  // The stream is the pipe's, not a test of the text.
  runner_->append(run.id, "[stderr] third", OutputStream::kStdout);
  runner_->append(run.id, " fourth", OutputStream::kStderr);
  const auto pushed = updates_->of(run.id);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].output, "first");
  EXPECT_EQ(pushed[0].details.revision, 1u);

  // Reads the entry's current copy under the lock, since the pushes no longer carry the later
  // output.
  auto current = [&] {
    auto lock = active_table().lock();
    return (*lock)->at(run.id).current();
  };
  const models::Run small = current();
  EXPECT_EQ(small.output, "first[stderr] second[stderr] third fourth");
  EXPECT_FALSE(small.details.log_truncated);
  ASSERT_EQ(small.details.output_events.size(), 4u);
  EXPECT_EQ(small.details.output_events[0].stream, "stdout");
  EXPECT_EQ(small.details.output_events[1].stream, "stderr");
  EXPECT_EQ(small.details.output_events[1].text, "[stderr] second");
  EXPECT_EQ(small.details.output_events[2].stream, "stdout");
  EXPECT_EQ(small.details.output_events[3].stream, "stderr");

  // A chunk of exactly kOutputLimit pushes the earlier text out, so the output holds only this
  // chunk and log_truncated is set; this is the fifth append, so the revision becomes 5.
  runner_->append(run.id, std::string(kOutputLimit, 'x'), OutputStream::kStdout);
  const models::Run big = current();
  EXPECT_EQ(big.output, std::string(kOutputLimit, 'x'));
  EXPECT_TRUE(big.details.log_truncated);
  EXPECT_EQ(big.details.revision, 5u);
  // The event keeps the whole chunk, which alone exceeds the text bound.
  EXPECT_TRUE(big.details.output_events.empty());
  // The truncation itself pushes nothing either.
  EXPECT_EQ(updates_->of(run.id).size(), 1u);
}

TEST_F(RunnerTest, AppendOnAPoisonedLockDoesNothing) {
  const models::Run run = make_run("running"_status);
  {
    auto lock = active_table().lock();
    (*lock)->emplace(run.id, Active(run, "action", StopSender()));
  }
  poison(active_table());
  // On a poisoned lock, append neither changes the run nor pushes it.
  runner_->append(run.id, "text", OutputStream::kStdout);
  EXPECT_TRUE(updates_->of(run.id).empty());
}

// After the live-run lock was poisoned, a live-log read and a project update
// answer the error, and the supervision's changes of a live run do nothing.
TEST_F(RunnerTest, APoisonedLiveRunLockStopsLiveReadsProjectUpdatesAndSupervision) {
  models::Project project;
  project.id = "project-1";
  project.name = "Demo";
  project.path = directory_.string();
  ASSERT_TRUE(storage_->save_project(project));
  const models::Run run = make_run("running"_status);
  {
    auto lock = active_table().lock();
    ASSERT_TRUE(lock);
    (*lock)->emplace(run.id, Active(run, "action", StopSender()));
  }
  poison(active_table());

  // One flag is shared by every callback below; it must stay false, because none of them may run
  // on a poisoned lock.
  bool called = false;
  EXPECT_EQ(runner_->live_output(run.id), fail(kPoisonedLock));
  EXPECT_EQ(runner_->update_project(project.id,
                                    [&](models::Project& stored) {
                                      called = true;
                                      stored.name = "Changed";
                                      return true;
                                    }),
            fail(kPoisonedLock));
  runner_->update_live(run.id, [&](Active&) { return called = true; });
  // checkpoint answers success here: on a poisoned lock it does nothing and so has no store error
  // to return.
  EXPECT_TRUE(runner_->checkpoint(run.id));
  runner_->finish_live(run.id, std::stop_token(), [&](models::Run&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(updates_->of(run.id).empty());
  // finish_live saved nothing either, and the project update never rewrote the stored project.
  EXPECT_FALSE(stored(run.id));
  auto projects = storage_->projects();
  ASSERT_TRUE(projects);
  EXPECT_EQ(*projects, std::vector<models::Project>{project});
}

TEST_F(RunnerTest, ShutdownEndsTheTreeOfEveryLiveRunThatHasOne) {
  // A real process tree, so that the signal shutdown sends can be observed.
  auto tree = reaper::start_tree({"/bin/sleep", {"30"}, {}, "/"});
  ASSERT_TRUE(tree);
  models::Run with_tree = make_run("running"_status);
  with_tree.pid = static_cast<std::uint32_t>(tree->pid());
  const models::Run without_tree = make_run("running"_status);
  {
    auto lock = active_table().lock();
    (*lock)->emplace(with_tree.id, Active(with_tree, "action", StopSender()));
    (*lock)->at(with_tree.id).tree = tree->control();
    (*lock)->emplace(without_tree.id, Active(without_tree, "action", StopSender()));
  }
  runner_->shutdown();
  auto ended = tree->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(ended && *ended);
  // The leader is ended by SIGKILL, and wait_ended then confirms that the whole tree is gone.
  EXPECT_EQ((*ended)->signal, SIGKILL);
  EXPECT_TRUE(tree->wait_ended(std::chrono::seconds(10)));
  EXPECT_TRUE(live(with_tree.id));  // nothing changes in the maps
}

TEST_F(RunnerTest, ShutdownOnAPoisonedLockSendsNoSignal) {
  auto tree = reaper::start_tree({"/bin/sleep", {"30"}, {}, "/"});
  ASSERT_TRUE(tree);
  models::Run run = make_run("running"_status);
  run.pid = static_cast<std::uint32_t>(tree->pid());
  {
    auto lock = active_table().lock();
    (*lock)->emplace(run.id, Active(run, "action", StopSender()));
    (*lock)->at(run.id).tree = tree->control();
  }
  poison(active_table());
  runner_->shutdown();
  // No signal reaches the tree: the 200 ms wait ends with nothing, and the leader is still alive.
  EXPECT_FALSE(tree->wait_for(std::chrono::milliseconds(200)));
  EXPECT_TRUE(alive(tree->pid()));
}

TEST_F(RunnerTest, ReviewsExpireOnlyAfterTheirValidity) {
  PendingMap pending;
  models::Run exact = make_run("awaiting_confirmation"_status, 1'000'000);
  models::Run older = make_run("awaiting_confirmation"_status, 999'999);
  models::Run future = make_run("awaiting_confirmation"_status, 2'000'000);
  pending.emplace(exact.id, Review{exact, {}, {}});
  pending.emplace(older.id, Review{older, {}, {}});
  pending.emplace(future.id, Review{future, {}, {}});
  // At clock 1,300,000, exact is 300,000 old and is kept, older is 300,001 old and expires, and
  // future is newer than the clock; so a review expires only once its age is past 300,000.
  models::set_clock_for_testing([] { return std::uint64_t{1'300'000}; });
  const auto expired = expired_reviews(pending);
  models::set_clock_for_testing({});
  EXPECT_EQ(expired, std::vector<std::string>{older.id});
}

TEST(FindProject, TakesTheFirstWithTheId) {
  std::vector<models::Project> projects(3);
  projects[0].id = "a";
  projects[1].id = "b";
  projects[1].name = "first b";
  projects[2].id = "b";
  projects[2].name = "second b";
  // The first project with the id wins over a later duplicate. The match is case-sensitive, so "B"
  // finds nothing, and an empty list gives none.
  EXPECT_EQ(find_project(projects, "b")->name, "first b");
  EXPECT_EQ(find_project(projects, "B"), std::nullopt);
  EXPECT_EQ(find_project({}, "a"), std::nullopt);
}

}  // namespace
}  // namespace torvane::runner
