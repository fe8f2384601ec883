#include "ports/metrics.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::ports {

namespace {

// A whole word as an unsigned decimal, an optional leading "+" allowed.
template <typename Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  Unsigned value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A finite %CPU figure, else 0: a NaN or infinity would make the run's JSON
// unreadable once stored.
double read_cpu(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return 0;
  return std::isfinite(value) ? value : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

GroupUsage read_ps(std::string_view output, std::uint32_t pgid) {
  GroupUsage usage;
  for (std::string_view line : support::split_lines(output)) {
    auto words = support::split_whitespace(line);
    if (words.size() != 4) continue;
    auto group = read_unsigned<std::uint32_t>(words[1]);
    if (!group || *group != pgid) continue;
    usage.pids.emplace_back(words[0]);
    usage.cpu += read_cpu(words[2]);
    if (auto kib = read_unsigned<std::uint64_t>(words[3])) {
      constexpr std::uint64_t kMaxKib = std::numeric_limits<std::uint64_t>::max() / 1024;
      usage.memory = saturating_add(usage.memory, *kib > kMaxKib ? std::numeric_limits<std::uint64_t>::max()
                                                                 : *kib * 1024);
    }
  }
  // A sum of finite figures can still overflow to infinity.
  if (!std::isfinite(usage.cpu)) usage.cpu = 0;
  return usage;
}

std::vector<std::uint16_t> read_lsof_ports(std::string_view output) {
  std::vector<std::uint16_t> ports;
  for (std::string_view line : support::split_lines(output)) {
    if (!line.starts_with('n')) continue;
    auto colon = line.rfind(':');
    if (colon == std::string_view::npos) continue;
    if (auto port = read_unsigned<std::uint16_t>(line.substr(colon + 1))) ports.push_back(*port);
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::string lsof_pid_list(std::uint32_t pgid, std::vector<std::string> pids) {
  pids.insert(pids.begin(), fmt::format("{}", pgid));
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return fmt::format("{}", fmt::join(pids, ","));
}

Metrics inspect(std::uint32_t pgid) {
  Metrics metrics;
  GroupUsage usage;
  if (auto listed = support::capture("ps", {"-axo", "pid=,pgid=,%cpu=,rss="})) {
    usage = read_ps(support::decode_lossy(listed->output), pgid);
  }
  metrics.cpu = usage.cpu;
  metrics.memory = usage.memory;
  if (auto listed = support::capture("lsof", {"-nP", "-a", "-p", lsof_pid_list(pgid, usage.pids),
                                              "-iTCP", "-sTCP:LISTEN", "-Fn"})) {
    metrics.ports = read_lsof_ports(support::decode_lossy(listed->output));
  }
  return metrics;
}

}  // namespace torvane::ports
