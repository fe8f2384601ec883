// The one metrics sampler of a Runner: every live run asks it for a sample of
// its process group on its own 2 s tick, and it answers all the requests
// waiting with one listing (ports::GroupSampler: one pass over /proc), at
// most one listing a period. A run whose tick falls between two listings
// gets its sample with the next one, so each run still gets one sample per
// tick while twenty quiet runs cost one listing every 2 s instead of twenty.
//
// Each request brings its group's CPU history, owned by the run's
// supervisor: the sample reads and updates it on the sampler's thread, and
// the supervisor, which asks again only once the sample has arrived, never
// touches it meanwhile.
//
// Its lock is a leaf: no other lock is taken under it, and samples are
// delivered outside it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "ports/metrics.hpp"
#include "ports/run_processes.hpp"
#include "support/channel.hpp"

namespace torvane::runner {

class MetricsSampler {
 public:
  using Clock = std::chrono::steady_clock;
  // Samples the groups given, an answer for each in order.
  using Inspect = std::function<std::vector<ports::Metrics>(std::span<const ports::GroupRequest>)>;

  // Without `inspect`, a ports::GroupSampler of its own answers, so each
  // listing reads only what changed since the last.
  explicit MetricsSampler(Inspect inspect = {}, Clock::duration period = std::chrono::seconds(2));
  MetricsSampler(const MetricsSampler&) = delete;
  MetricsSampler& operator=(const MetricsSampler&) = delete;
  // Stops after the listing under way; requests still waiting get nothing.
  ~MetricsSampler();

  // Asks for one sample of `group`, sent on `sink` (the sender waits for the
  // slot; a sink whose receiver is gone drops it). Never blocks. `history`
  // is the group's, held until its sample is taken.
  // With `processes`, the sample covers the run's processes as traced (and
  // updates their tracing), not the group alone.
  void request(std::uint32_t group, std::shared_ptr<ports::CpuHistory> history,
               support::Sender<ports::Metrics> sink,
               std::shared_ptr<ports::RunProcesses> processes = nullptr);

 private:
  struct Request {
    std::uint32_t group;
    std::shared_ptr<ports::CpuHistory> history;
    support::Sender<ports::Metrics> sink;
    std::shared_ptr<ports::RunProcesses> processes;
  };

  void run(std::stop_token stop);

  const Inspect inspect_;
  const Clock::duration period_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Request> requests_;                 // guarded by mutex_
  std::optional<Clock::time_point> last_listing_;  // sampler thread only
  std::jthread thread_;                            // started by the first request
};

}  // namespace torvane::runner
