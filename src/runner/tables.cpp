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

std::pair<models::Run, std::uint64_t> Active::as_pushed() const {
  models::Run copy = run;
  const std::string_view text = output.text();
  const std::uint64_t start = output.end() - text.size();
  // Everything retained came after the last push (a printer that refilled
  // the tail between two pushes): up to the last push there is nothing left,
  // so the tail is answered whole. The next push then does not follow it, and
  // the page takes that push as it comes or loads the run again.
  if (pushed_to < start) {
    copy.output = std::string(text);
    return {std::move(copy), output.end()};
  }
  const std::uint64_t to = pushed_to;
  copy.output = std::string(text.substr(0, static_cast<std::size_t>(to - start)));
  auto& events = copy.details.output_events;
  const std::uint64_t unsent = std::min<std::uint64_t>(events_added - events_pushed, events.size());
  events.erase(events.end() - static_cast<std::ptrdiff_t>(unsent), events.end());
  return {std::move(copy), to};
}

bool review_expired(const models::Run& run, std::uint64_t now) {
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
