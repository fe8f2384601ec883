#include "runner/metrics_sampler.hpp"

#include <utility>

namespace torvane::runner {

MetricsSampler::MetricsSampler(Inspect inspect, Clock::duration period)
    : inspect_(std::move(inspect)), period_(period) {}

MetricsSampler::~MetricsSampler() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void MetricsSampler::request(std::uint32_t group, support::Sender<ports::Metrics> sink) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({group, std::move(sink)});
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  changed_.notify_one();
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
    std::vector<std::uint32_t> groups;
    groups.reserve(taken.size());
    for (const Request& request : taken) groups.push_back(request.group);
    std::vector<ports::Metrics> samples = inspect_(groups);
    samples.resize(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) taken[i].sink.send(std::move(samples[i]));
  }
}

}  // namespace torvane::runner
