/*
 * Builds the pieces of the Runner's tables. It makes each run's one-slot stop channel and the live
 * entry, which moves a run's output into a bounded tail. It also applies the age test that expires
 * parked reviews.
 */
#include "runner/tables.hpp"

#include <algorithm>
#include <memory>

#include "models/run_state.hpp"

namespace torvane::runner {

std::pair<StopSender, StopReceiver> make_stop_channel() {
  return support::make_channel<StopRequest>(1, std::make_shared<support::Wakeup>());
}

Active::Active(models::Run live, std::string concurrency_class, StopSender stop_sender)
    : run(std::move(live)),
      concurrency(std::move(concurrency_class)),
      stop(std::move(stop_sender)),
      output(std::exchange(run.output, {})),
      events(run.details.output_events) {}

models::Run Active::current() const {
  models::Run copy = run;
  copy.output = std::string(output.text());
  return copy;
}

bool review_expired(const models::Run& run, std::uint64_t now) {
  // Age is clamped at 0. For example, started_at 1000 with now 301000 gives age 300000, which is
  // not past the limit, and with now 301001 the review is expired.
  const std::uint64_t age = now >= run.started_at ? now - run.started_at : 0;
  return age > kReviewValidityMs;
}

std::vector<std::string> expired_reviews(const PendingMap& pending) {
  const std::uint64_t now = models::now();
  std::vector<std::string> expired;
  for (const auto& [id, review] : pending) {
    if (review_expired(review.run, now)) expired.push_back(id);
  }
  return expired;
}

}  // namespace torvane::runner
