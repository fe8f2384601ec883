#include "runner/read_pace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "runner/output_reader.hpp"

namespace torvane::runner {
namespace {

using namespace std::chrono_literals;
using Clock = ReadPace::Clock;

TEST(ReadPace, ABurstAtFullSpeedThenTheSteadyRate) {
  const Clock::time_point start{};
  ReadPace pace({1000, 100}, start);  // a 1000-byte burst, then 100 bytes a second

  struct Step {
    const char* name;
    Clock::duration at;      // since start
    std::size_t want;
    Clock::duration wait;    // expected
    std::size_t take;        // read afterwards, at `at + wait`
  };
  const Step steps[] = {
      {"the burst is there at once", 0s, 600, 0s, 600},
      {"what is left of it too", 0s, 400, 0s, 400},
      {"spent: a byte waits for the rate", 0s, 1, 10ms, 1},
      {"the rate, not the burst, once spent", 10ms, 50, 500ms, 50},
      {"a quiet spell refills it, at most to the burst", 100s, 5000, 0s, 1000},
      {"and it is spent again", 100s, 100, 1s, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Clock::time_point now = start + step.at;
    EXPECT_EQ(pace.wait(step.want, now), step.wait);
    pace.took(step.take, now + step.wait);
  }
}

TEST(ReadPace, FractionsOfABytePerTickAreNotLost) {
  const Clock::time_point start{};
  ReadPace pace({10, 3}, start);  // three bytes a second
  pace.took(10, start);
  // Asked every 100 ms, a byte comes every third of a second: after 3 s,
  // 9 bytes have been earned, however often the pace was asked.
  std::size_t read = 0;
  for (int tick = 1; tick <= 30; ++tick) {
    const Clock::time_point now = start + tick * 100ms;
    if (pace.wait(1, now) == Clock::duration::zero()) {
      pace.took(1, now);
      ++read;
    }
  }
  EXPECT_EQ(read, 9u);
}

// A reader over a pipe whose writer has more to say than the pace allows.
class PacedReader : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end_ = support::UniqueFd(fds[0]);
    write_end_ = support::UniqueFd(fds[1]);
    auto [sender, receiver] = support::make_channel<OutputMessage>(kOutputChannelCapacity);
    sender_ = std::move(sender);
    receiver_ = std::move(receiver);
  }

  std::string received_until(Clock::time_point deadline) {
    std::string text;
    OutputMessage message;
    while (receiver_.receive_until(deadline, message) == support::Receive::kValue) {
      text += std::get<OutputChunk>(message).text;
    }
    return text;
  }

  support::UniqueFd read_end_;
  support::UniqueFd write_end_;
  OutputSender sender_;
  OutputReceiver receiver_;
};

TEST_F(PacedReader, TakesNoMoreThanThePaceAllowsAndLosesNothing) {
  std::string written;
  for (int line = 0; written.size() < 200'000; ++line) written += "line " + std::to_string(line) + "\n";
  std::jthread writer([&, fd = std::move(write_end_)]() mutable {
    for (std::size_t at = 0; at < written.size();) {
      const ssize_t put = ::write(fd.get(), written.data() + at, written.size() - at);
      if (put <= 0) return;
      at += static_cast<std::size_t>(put);
    }
  });
  Result<void> outcome;
  std::jthread reader([&](std::stop_token stop) {
    outcome = stream(std::move(read_end_), {}, sender_, false, stop, {16384, 65536});
    sender_ = OutputSender();
  });

  // After half a second a paced reader has read at most its burst and half a
  // second of its rate (a slow machine reads less, never more).
  const auto start = Clock::now();
  std::string text = received_until(start + 500ms);
  EXPECT_LE(text.size(), 16384u + 65536u / 2 + 1);
  EXPECT_LT(text.size(), written.size());
  text += received_until(Clock::now() + 60s);
  reader.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(text, written);
}

TEST_F(PacedReader, AnAbortEndsAReaderThatWaitsForItsPace) {
  const std::string written(4096, 'y');
  ASSERT_EQ(::write(write_end_.get(), written.data(), written.size()), 4096);
  Result<void> outcome;
  std::jthread reader([&](std::stop_token stop) {
    // One byte a second after a burst of ten: the rest would take an hour.
    outcome = stream(std::move(read_end_), {}, sender_, false, stop, {10, 1});
  });
  std::this_thread::sleep_for(50ms);
  reader.request_stop();
  reader.join();  // would hang for an hour if the wait ignored the abort
  EXPECT_FALSE(outcome.has_value());
}

}  // namespace
}  // namespace torvane::runner
