/*
 * Turns the output of ps and lsof into per-group samples, the path taken where /proc cannot be
 * read. inspect_with_tools runs ps once and reads it for each group with read_ps, gathers every
 * group's ids into a single lsof call, and splits lsof's answer by process with
 * read_lsof_ports_by_pid. group_metrics then gives each group the ports of its own ids. The
 * readers only parse text, so tests feed them written output. inspect wraps one group into a
 * one-element request to inspect_groups.
 */
#include "ports/metrics.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "support/capture.hpp"
#include "support/text.hpp"

namespace torvane::ports {

namespace {

// A whole word as an unsigned decimal, an optional leading "+" allowed.
template <typename Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view word) {
  // from_chars takes no leading "+", so it is stripped first; the empty check comes after, so a
  // lone "+" fails as well.
  if (word.starts_with('+')) word.remove_prefix(1);
  Unsigned value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The end check rejects trailing text: "9000x" stops at 'x' and gives none. For an unsigned type
  // "-4" fails, since from_chars reads no minus sign there.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A finite %CPU figure, else 0: a NaN or infinity would make the run's JSON
// unreadable once stored.
double read_cpu(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars reads "nan" and "inf" as numbers and reports "1.5e400" as out of range; both cases
  // end as 0.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return 0;
  return std::isfinite(value) ? value : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // b is compared with the room left above a, so the sum stops at the maximum instead of wrapping.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

GroupUsage read_ps(std::string_view output, std::uint32_t pgid) {
  GroupUsage usage;
  for (std::string_view line : support::split_lines(output)) {
    auto words = support::split_whitespace(line);
    // A line with three or five words is dropped whole, as is one whose group field does not read.
    if (words.size() != 4) continue;
    auto group = read_unsigned<std::uint32_t>(words[1]);
    if (!group || *group != pgid) continue;
    usage.pids.emplace_back(words[0]);
    usage.cpu += read_cpu(words[2]);
    if (auto kib = read_unsigned<std::uint64_t>(words[3])) {
      // Above this figure, times 1024 would wrap, so it counts as the maximum. An rss that does
      // not read adds nothing, but the pid and cpu still count.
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
    // Only name lines carry addresses. The port follows the last colon, so "[::1]:5173" gives
    // 5173, while a service name such as "http" does not read and is skipped.
    if (!line.starts_with('n')) continue;
    auto colon = line.rfind(':');
    if (colon == std::string_view::npos) continue;
    if (auto port = read_unsigned<std::uint16_t>(line.substr(colon + 1))) ports.push_back(*port);
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::vector<std::string> lsof_ids(std::uint32_t pgid, std::vector<std::string> pids) {
  // The group id is added so a leader that gave no ps line is still asked about; sorting as text
  // puts "100" before "99".
  pids.insert(pids.begin(), fmt::format("{}", pgid));
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

std::string lsof_pid_list(std::uint32_t pgid, std::vector<std::string> pids) {
  return fmt::format("{}", fmt::join(lsof_ids(pgid, std::move(pids)), ","));
}

std::map<std::string, std::vector<std::uint16_t>, std::less<>> read_lsof_ports_by_pid(
    std::string_view output) {
  std::map<std::string, std::string, std::less<>> names;  // the lines of each process
  std::string* current = nullptr;
  for (std::string_view line : support::split_lines(output)) {
    if (line.starts_with('p')) {
      // Pointers into a std::map stay valid as later pids are inserted. A repeated "p" line
      // appends to that pid's text.
      current = &names[std::string(line.substr(1))];
    } else if (current != nullptr) {
      current->append(line).push_back('\n');
    }
  }
  std::map<std::string, std::vector<std::uint16_t>, std::less<>> ports;
  for (const auto& [pid, lines] : names) ports.emplace(pid, read_lsof_ports(lines));
  return ports;
}

std::vector<Metrics> group_metrics(
    const std::vector<std::uint32_t>& pgids, const std::vector<GroupUsage>& usages,
    const std::map<std::string, std::vector<std::uint16_t>, std::less<>>& ports_by_pid) {
  // usages is indexed alongside pgids and needs at least as many entries.
  std::vector<Metrics> samples(pgids.size());
  for (std::size_t i = 0; i < pgids.size(); ++i) {
    samples[i].cpu = usages[i].cpu;
    samples[i].memory = usages[i].memory;
    for (const std::string& id : lsof_ids(pgids[i], usages[i].pids)) {
      const auto found = ports_by_pid.find(id);
      if (found == ports_by_pid.end()) continue;
      samples[i].ports.insert(samples[i].ports.end(), found->second.begin(), found->second.end());
    }
    std::ranges::sort(samples[i].ports);
    const auto repeated = std::ranges::unique(samples[i].ports);
    samples[i].ports.erase(repeated.begin(), repeated.end());
  }
  return samples;
}

std::vector<Metrics> inspect_with_tools(const std::vector<std::uint32_t>& pgids) {
  if (pgids.empty()) return {};
  std::vector<GroupUsage> usages(pgids.size());
  // If ps cannot run, every usage stays empty and each group is asked about by its own id alone.
  if (auto listed = support::capture("ps", {"-axo", "pid=,pgid=,%cpu=,rss="})) {
    const std::string text = support::decode_lossy(listed->output);
    for (std::size_t i = 0; i < pgids.size(); ++i) usages[i] = read_ps(text, pgids[i]);
  }
  std::vector<std::string> all_ids;
  for (std::size_t i = 0; i < pgids.size(); ++i) {
    std::ranges::move(lsof_ids(pgids[i], usages[i].pids), std::back_inserter(all_ids));
  }
  // For one group this is the list a lone sample of it would pass.
  std::ranges::sort(all_ids);
  const auto repeated = std::ranges::unique(all_ids);
  all_ids.erase(repeated.begin(), repeated.end());
  std::map<std::string, std::vector<std::uint16_t>, std::less<>> ports_by_pid;
  // -a requires both the pid list and a TCP listener; -nP keeps ports numeric. If lsof fails,
  // every group gets no ports.
  if (auto listed = support::capture("lsof", {"-nP", "-a", "-p", fmt::format("{}", fmt::join(all_ids, ",")),
                                              "-iTCP", "-sTCP:LISTEN", "-Fn"})) {
    ports_by_pid = read_lsof_ports_by_pid(support::decode_lossy(listed->output));
  }
  return group_metrics(pgids, usages, ports_by_pid);
}

Metrics inspect(std::uint32_t pgid, CpuHistory& history) {
  const GroupRequest request{pgid, history};
  // inspect_groups returns one sample per request, so front() is this group's.
  return std::move(inspect_groups(std::span(&request, 1)).front());
}

}  // namespace torvane::ports
