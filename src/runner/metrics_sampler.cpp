#include "runner/metrics_sampler.hpp"

#include <memory>
#include <utility>

namespace torvane::runner {

namespace {

MetricsSampler::Inspect own_group_sampler() {
  // Called only on the sampler's thread, one listing at a time.
  return [sampler = std::make_shared<ports::GroupSampler>()](std::span<const ports::GroupRequest> groups) {
    return sampler->inspect(groups);
  };
}

}  // namespace

MetricsSampler::MetricsSampler(Inspect inspect, Clock::duration period)
    : inspect_(inspect ? std::move(inspect) : own_group_sampler()), period_(period) {}

MetricsSampler::~MetricsSampler() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void MetricsSampler::request(std::uint32_t group, std::shared_ptr<ports::CpuHistory> history,
                             support::Sender<ports::Metrics> sink,
                             std::shared_ptr<ports::RunProcesses> processes) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = requests_.empty();
    requests_.push_back({group, std::move(history), std::move(sink), std::move(processes)});
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  // Only the first request of a listing wakes the thread; the others wait
  // with it for the listing's time.
  if (first) changed_.notify_one();
}

void MetricsSampler::run(std::stop_token stop) {
  for (;;) {
    std::vector<Request> taken;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [this] { return !requests_.empty(); })) return;
      // Requests that arrive while this waits join the same listing.
      if (last_listing_) {
        const auto due = *last_listing_ + period_;
        changed_.wait_until(lock, stop, due, [] { return false; });
        if (stop.stop_requested()) return;
      }
      taken = std::exchange(requests_, {});
    }
    last_listing_ = Clock::now();
    std::vector<ports::GroupRequest> groups;
    groups.reserve(taken.size());
    for (const Request& request : taken) groups.push_back({request.group, *request.history, request.processes.get()});
    std::vector<ports::Metrics> samples = inspect_(groups);
    samples.resize(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) taken[i].sink.send(std::move(samples[i]));
  }
}

}  // namespace torvane::runner
