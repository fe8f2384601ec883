/*
 * Ends a run's process group and checks that nothing of it is left. terminate escalates from
 * SIGTERM to SIGKILL, each step followed by a bounded wait on the tree. group_stopped first probes
 * the group with signal 0, then falls back to a ps listing that listing_has_live_member parses
 * line by line.
 */
#include "runner/termination.hpp"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::runner {

WaitResult terminate(reaper::RunTree& tree) {
  tree.signal(SIGTERM);
  if (auto ended = tree.wait_for(kTerminateGrace)) return *ended;
  tree.signal(SIGKILL);
  if (auto ended = tree.wait_for(kTerminateGrace)) return *ended;
  // Neither wait saw the leader end, so no exit status exists and the fixed text becomes the
  // error.
  return fail(kTerminationUnconfirmed);
}

bool listing_has_live_member(std::string_view listing, pid_t group) {
  while (!listing.empty()) {
    const auto newline = listing.find('\n');
    std::string_view line = listing.substr(0, newline);
    // A last line without a trailing newline is the rest of the listing.
    listing = newline == std::string_view::npos ? std::string_view() : listing.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto skip_blanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    auto next_field = [&line, &skip_blanks] {
      skip_blanks();
      std::size_t end = 0;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      std::string_view field = line.substr(0, end);
      line.remove_prefix(end);
      return field;
    };
    const std::string_view first = next_field();
    std::uint64_t pgid = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), pgid);
    // Header lines, blank lines and first fields with extra characters, such as "x4242", are
    // skipped.
    if (first.empty() || error != std::errc() || end != first.data() + first.size()) continue;
    if (pgid != static_cast<std::uint64_t>(group)) continue;
    const std::string_view state = next_field();
    // A member with no state field counts as live, and only a state beginning with Z is passed
    // over.
    if (state.empty() || state.front() != 'Z') return true;
  }
  return false;
}

bool group_stopped(pid_t group) {
  for (int probe = 0; probe < 20; ++probe) {
    // Failures other than ESRCH keep probing, so a group that stays present costs about 500 ms
    // before ps is tried.
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  support::CaptureOptions options;
  options.limit = std::chrono::milliseconds(1000);
  const auto listed = support::capture("ps", {"-axo", "pgid=,stat="}, options);
  if (!listed || !listed->status.success()) return false;
  return !listing_has_live_member(support::decode_lossy(listed->output), group);
}

}  // namespace torvane::runner
