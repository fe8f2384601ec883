#include "runner/supervisor.hpp"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ports/conflict.hpp"
#include "ports/metrics.hpp"
#include "runner/final_state.hpp"
#include "runner/push_range.hpp"
#include "runner/termination.hpp"

namespace torvane::runner {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kOutputPeriod = 100ms;
constexpr auto kSamplePeriod = 2000ms;
constexpr auto kDrainLimit = 5000ms;

enum Branch { kOutput, kOutputTick, kStop, kTimeout, kExit, kMetrics, kSampleTick, kBranchCount };

int milliseconds_until(Clock::time_point when) {
  const auto left = when - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up, so the wait never ends just before the moment.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Moves a periodic timer past `now`; a late tick is not repeated.
void advance(Clock::time_point& next, Clock::duration period, Clock::time_point now) {
  next += period;
  if (next <= now) next = now + period;
}

class Supervisor {
 public:
  Supervisor(Runner& runner, SupervisorInputs inputs)
      : runner_(runner),
        id_(std::move(inputs.launch.run_id)),
        preset_(std::move(inputs.launch.preset)),
        cwd_(std::move(inputs.launch.cwd)),
        secrets_(std::move(inputs.launch.secrets)),
        tree_(std::move(inputs.launch.tree)),
        stop_(std::move(inputs.launch.stop)),
        output_(std::move(inputs.output)),
        readers_(std::move(inputs.readers)),
        wakeup_(std::move(inputs.wakeup)),
        random_(std::random_device{}()) {
    if (tree_.pid() > 0) group_ = tree_.pid();
    if (tree_.reaper() > 0) processes_ = std::make_shared<ports::RunProcesses>(tree_.reaper());
    auto [sender, receiver] = support::make_channel<ports::Metrics>(1, wakeup_);
    metrics_sender_ = std::move(sender);
    metrics_ = std::move(receiver);
  }

  ~Supervisor() {
    output_.close();
    for (auto& reader : readers_) reader.request_stop();
  }

  void run(std::stop_token abandon) {
    std::stop_callback wake_on_abandon(abandon, [wakeup = wakeup_] { wakeup->notify(); });
    std::optional<WaitResult> waited = watch(abandon);
    if (!waited) return abandon_run();

    Ending ending;
    ending.wait = std::move(*waited);
    ending.timed_out = timed_out_;
    ending.stop_requested = stop_requested_;

    // Whatever is left of the tree goes now, whoever holds the output
    // pipes: the drain then ends as soon as the last holder has gone.
    tree_.end();
    const std::optional<bool> drained = drain(abandon);
    if (!drained) return abandon_run();
    for (auto& reader : readers_) reader.join();
    ending.drain_completed = *drained && reader_outcomes_.size() == 2 &&
                             std::ranges::all_of(reader_outcomes_, [](const Result<void>& outcome) {
                               return outcome.has_value();
                             });
    // However the run ended, it succeeds only once nothing it started runs.
    ending.tree_stopped = tree_.wait_ended(kTreeEndLimit);
    add_port_hint();
    finish(ending, abandon);
  }

 private:
  using Ready = std::array<bool, kBranchCount>;

  // The watch loop: waits for the branches, then handles one of those
  // ready, picked at random; nullopt when abandoned.
  std::optional<WaitResult> watch(const std::stop_token& abandon) {
    const auto start = Clock::now();
    next_output_tick_ = start;
    next_sample_tick_ = start;
    if (preset_.policy.timeout_seconds > 0) {
      deadline_ = start + std::chrono::seconds(preset_.policy.timeout_seconds);
    }
    for (;;) {
      const std::optional<Ready> ready = wait_for_branches(abandon);
      if (!ready) return std::nullopt;
      const auto first = std::uniform_int_distribution<int>(0, kBranchCount - 1)(random_);
      for (int offset = 0; offset < kBranchCount; ++offset) {
        const auto branch = static_cast<Branch>((first + offset) % kBranchCount);
        if (!(*ready)[branch]) continue;
        if (std::optional<WaitResult> ended = handle(branch)) return ended;
        break;
      }
    }
  }

  // The branches ready now, before waiting.
  Ready ready_now(Clock::time_point now) {
    Ready ready{};
    ready[kOutput] = output_enabled_ && output_.ready();
    ready[kOutputTick] = output_arrived_ && now >= next_output_tick_;
    ready[kStop] = stop_.ready();
    ready[kTimeout] = deadline_ && now >= *deadline_;
    ready[kMetrics] = sampler_in_flight_ && metrics_.ready();
    ready[kSampleTick] = now >= next_sample_tick_;
    return ready;
  }

  // Waits until a branch is ready (the leader's exit as its reaper reports
  // it); nullopt when abandoned.
  std::optional<Ready> wait_for_branches(const std::stop_token& abandon) {
    const auto& stop_wakeup = stop_.wakeup();
    for (;;) {
      if (abandon.stop_requested()) return std::nullopt;
      Ready ready = ready_now(Clock::now());
      const bool any_ready = std::ranges::any_of(ready, [](bool flag) { return flag; });

      Clock::time_point wake_at = next_sample_tick_;
      if (output_arrived_) wake_at = std::min(wake_at, next_output_tick_);
      if (deadline_) wake_at = std::min(wake_at, *deadline_);
      int timeout_ms = any_ready ? 0 : milliseconds_until(wake_at);
      std::vector<pollfd> waits = {{wakeup_->fd(), POLLIN, 0}};
      if (tree_.exit_fd() >= 0) waits.push_back({tree_.exit_fd(), POLLIN, 0});
      if (stop_wakeup) waits.push_back({stop_wakeup->fd(), POLLIN, 0});
      else timeout_ms = std::min(timeout_ms, 10);
      // A failed poll (EINTR) leaves every revents 0: the loop looks again.
      ::poll(waits.data(), waits.size(), timeout_ms);
      for (const pollfd& wait : waits) {
        if (wait.revents == 0) continue;
        if (wait.fd == wakeup_->fd()) wakeup_->clear();
        else if (stop_wakeup && wait.fd == stop_wakeup->fd()) stop_wakeup->clear();
      }
      // Looked at every time: the report may have come before supervision
      // began (a command that ends at once), when nothing will wake the poll.
      if (!exited_) exited_ = tree_.try_wait();
      if (tree_.exit_fd() < 0 && !exited_) exited_ = WaitResult(fail("No process was started"));
      if (exited_) ready[kExit] = true;
      if (any_ready || ready[kExit]) return ready;
    }
  }

  // Handles one ready branch; the wait result when the loop ends with it.
  std::optional<WaitResult> handle(Branch branch) {
    const auto now = Clock::now();
    switch (branch) {
      case kOutput:
        receive_output();
        return std::nullopt;
      case kOutputTick:
        on_output_tick(now);
        return std::nullopt;
      case kStop:
        return on_stop();
      case kTimeout:
        timed_out_ = true;
        return terminate(tree_);
      case kExit:
        return std::move(*exited_);
      case kMetrics:
        on_metrics(now);
        return std::nullopt;
      case kSampleTick:
        advance(next_sample_tick_, kSamplePeriod, now);
        sample_and_checkpoint();
        return std::nullopt;
      case kBranchCount:
        break;
    }
    return std::nullopt;
  }

  void on_output_tick(Clock::time_point now) {
    advance(next_output_tick_, kOutputPeriod, now);
    // Output held back still counts as arrived, so that the end of a flood
    // is pushed even when nothing follows it; it goes as soon as it may
    // rather than at the next tick, so that a flood's pushes come
    // kAfterSkippedPush apart, not two ticks.
    const std::optional<Clock::time_point> held_until = push_if_output_changed(now);
    output_arrived_ = held_until.has_value();
    if (held_until) next_output_tick_ = std::min(next_output_tick_, *held_until);
  }

  WaitResult on_stop() {
    StopRequest request;
    stop_.try_receive(request);  // a closed channel counts as a request too
    stop_requested_ = true;
    return terminate(tree_);
  }

  void on_metrics(Clock::time_point now) {
    if (!receive_metrics()) return;
    // A sample ends its period: the next is asked for at once and comes
    // with the sampler's next listing, one period on, so a run wakes once
    // a period instead of twice. The tick stays as a watchdog, should no
    // sample come.
    next_sample_tick_ = now + 2 * kSamplePeriod;
    sample_and_checkpoint();
  }

  // Takes what the channel holds, at most a channel's worth: one wake-up per
  // burst instead of one per chunk, while the other branches still get their
  // turn between bursts.
  void receive_output() {
    for (std::size_t taken = 0; taken < kOutputChannelCapacity; ++taken) {
      OutputMessage message;
      switch (output_.try_receive(message)) {
        case support::Receive::kClosed:
          output_enabled_ = false;
          return;
        case support::Receive::kEmpty:
          return;
        case support::Receive::kValue:
          break;
      }
      take(std::move(message));
    }
  }

  void take(OutputMessage message) {
    if (auto* chunk = std::get_if<OutputChunk>(&message)) {
      output_arrived_ = true;
      runner_.append(id_, std::move(chunk->text), chunk->stream);
    } else {
      reader_outcomes_.push_back(std::move(std::get<ReaderEnd>(message).outcome));
    }
  }

  // Pushes the output not yet pushed; when some was held back, the time
  // from which it may go.
  std::optional<Clock::time_point> push_if_output_changed(Clock::time_point now) {
    std::optional<Clock::time_point> held_until;
    runner_.update_live(id_, [&](Active& active) {
      // Whatever push carried the output last (the first chunk's, a metrics
      // sample's), only output it has not carried is worth a push.
      if (!active.pushes.output_unsent(active.output)) return false;
      held_until = active.pushes.held_until(now);
      return !held_until;
    });
    return held_until;
  }

  // Whether a sample came.
  bool receive_metrics() {
    sampler_in_flight_ = false;
    ports::Metrics sample;
    if (metrics_.try_receive(sample) != support::Receive::kValue) return false;
    runner_.update_live(id_, [&](Active& active) {
      models::Run& run = active.run;
      run.ports = std::move(sample.ports);
      run.cpu = sample.cpu;
      run.memory = sample.memory;
      ++run.details.revision;
      return true;
    });
    return true;
  }

  void sample_and_checkpoint() {
    if (!sampler_in_flight_ && group_) {
      sampler_in_flight_ = true;
      runner_.sampler().request(static_cast<std::uint32_t>(*group_), cpu_history_, metrics_sender_,
                                processes_);
    }
    checkpoint();
  }

  // Stores the live run, unless its log is the one the last checkpoint
  // stored: a checkpoint keeps the output for the next start after a crash,
  // and a quiet run's only change, its live figures, is not worth a write
  // every 2 s. A failed checkpoint is retried by the next tick.
  void checkpoint() {
    std::optional<std::uint64_t> appended;
    runner_.update_live(id_, [&](Active& active) {
      appended = active.output.appended();
      return false;
    });
    if (!appended || appended == checkpointed_appended_) return;
    if (runner_.checkpoint(id_)) checkpointed_appended_ = appended;
  }

  // Receives until both readers have ended, at most kDrainLimit. nullopt
  // when abandoned; false when the time passed first (the readers are then
  // aborted).
  std::optional<bool> drain(const std::stop_token& abandon) {
    const auto deadline = Clock::now() + kDrainLimit;
    for (;;) {
      if (abandon.stop_requested()) return std::nullopt;
      OutputMessage message;
      const auto received = output_.try_receive(message);
      if (received == support::Receive::kClosed) return true;
      if (received == support::Receive::kValue) {
        take(std::move(message));
        continue;
      }
      if (Clock::now() >= deadline) {
        output_.close();
        for (auto& reader : readers_) reader.request_stop();
        return false;
      }
      pollfd wait{wakeup_->fd(), POLLIN, 0};
      ::poll(&wait, 1, milliseconds_until(deadline));
      wakeup_->clear();
    }
  }

  void add_port_hint() {
    std::optional<std::uint16_t> port;
    // Only looks: the hint itself goes in through append.
    runner_.update_live(id_, [&](Active& active) {
      port = ports::conflict_port(active.output.text(), active.run.command);
      return false;
    });
    if (!port) return;
    std::string owner;
    try {
      owner = ports::conflict_owner(*port);
    } catch (const std::exception&) {
      owner.clear();
    }
    runner_.append(id_,
                   "\n[Torvane] Port " + std::to_string(*port) + " is already in use. Current listener:\n" +
                       owner + "\n",
                   OutputStream::kStdout);
  }

  void finish(const Ending& ending, const std::stop_token& abandon) {
    runner_.finish_live(id_, abandon,
                        [&](models::Run& run) { settle(run, ending, cwd_, preset_, secrets_); });
  }

  void abandon_run() {
    tree_.end();
    output_.close();
    for (auto& reader : readers_) {
      reader.request_stop();
      if (reader.joinable()) reader.join();
    }
  }

  Runner& runner_;
  std::string id_;
  models::Preset preset_;
  std::string cwd_;
  Secrets secrets_;  // the launch secrets, for the texts the final state adds
  reaper::RunTree tree_;
  std::optional<pid_t> group_;
  std::shared_ptr<ports::RunProcesses> processes_;  // the tree, as the live figures count it
  StopReceiver stop_;
  OutputReceiver output_;
  std::array<std::jthread, 2> readers_;
  std::shared_ptr<support::Wakeup> wakeup_;
  std::minstd_rand random_;

  support::Sender<ports::Metrics> metrics_sender_;
  support::Receiver<ports::Metrics> metrics_;
  bool sampler_in_flight_ = false;
  // The group's previous sample, from which the next one tells the CPU
  // share; only the sampler reads and writes it, one sample at a time.
  std::shared_ptr<ports::CpuHistory> cpu_history_ = std::make_shared<ports::CpuHistory>();

  Clock::time_point next_output_tick_;
  Clock::time_point next_sample_tick_;
  std::optional<Clock::time_point> deadline_;
  bool output_enabled_ = true;
  // Whether a chunk came since the output tick last looked. A tick without
  // one would find the log unchanged, so a quiet run sleeps until output,
  // a stop, its exit or the 2 s tick instead of waking ten times a second.
  // True at start: the first tick looks at once.
  bool output_arrived_ = true;
  bool stop_requested_ = false;
  bool timed_out_ = false;
  std::optional<WaitResult> exited_;  // the leader's end, once reported
  std::vector<Result<void>> reader_outcomes_;
  std::optional<std::uint64_t> checkpointed_appended_;  // the log of the last checkpoint
};

}  // namespace

void supervise_run(Runner& runner, SupervisorInputs inputs, std::stop_token abandon) {
  Supervisor supervisor(runner, std::move(inputs));
  supervisor.run(std::move(abandon));
}

}  // namespace torvane::runner
