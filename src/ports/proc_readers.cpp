/*
 * Parses a process stat line, a TCP socket table and a descriptor link from /proc into plain
 * values, and turns successive stat readings of a group into a processor share. group_cpu keeps
 * per-process tick totals in the caller's CpuHistory, so each call needs the history that the
 * previous call left.
 */
#include "ports/proc_readers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace torvane::ports {
namespace {

// Unsigned only: an empty word, a sign, trailing characters or a value too big for the type give
// none, so "12a4" fails.
template <typename Unsigned>
std::optional<Unsigned> read_decimal(std::string_view word) {
  Unsigned value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Base 16 without a 0x prefix: "0BB8" reads 3000 and "ZZZZ" gives none.
template <typename Unsigned>
std::optional<Unsigned> read_hex(std::string_view word) {
  Unsigned value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The kernel writes these texts with single blanks (and leading blanks in
// the socket tables): ASCII white space is all there is to split at.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Stops after `most` words without looking further; no word is ever empty.
std::vector<std::string_view> words_of(std::string_view text, std::size_t most) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (words.size() < most) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size()) break;
    std::size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

std::optional<ProcessStat> read_proc_stat(std::string_view line) {
  // The first " (" opens the name and the last ")" closes it, so "1234 (a) (b c) )" still has pid
  // 1234 and its fields after the final parenthesis.
  const auto open = line.find(" (");
  const auto close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  const auto pid = read_decimal<std::uint32_t>(line.substr(0, open));
  // After the name: state (field 3) up to rss (field 24).
  const auto fields = words_of(line.substr(close + 1), 22);
  // Indices count from state as 0: ppid 1, pgrp 2, session 3, utime 11, stime 12, starttime 19,
  // rss 21.
  if (!pid || fields.size() < 22) return std::nullopt;
  const auto ppid = read_decimal<std::uint32_t>(fields[1]);
  const auto pgid = read_decimal<std::uint32_t>(fields[2]);
  const auto session = read_decimal<std::uint32_t>(fields[3]);
  const auto user = read_decimal<std::uint64_t>(fields[11]);
  const auto system = read_decimal<std::uint64_t>(fields[12]);
  const auto start = read_decimal<std::uint64_t>(fields[19]);
  // A resident size is never negative; the field is signed in the kernel's
  // format only.
  const auto resident = read_decimal<std::uint64_t>(fields[21]);
  if (!ppid || !pgid || !session || !user || !system || !start || !resident || fields[0].empty()) {
    return std::nullopt;
  }
  return ProcessStat{{*pid, *start}, *pgid, *user + *system, *resident, *ppid, *session, fields[0].front()};
}

std::unordered_map<std::uint64_t, std::uint16_t> read_listening_sockets(std::string_view table) {
  constexpr std::string_view kListen = "0A";
  std::unordered_map<std::uint64_t, std::uint16_t> sockets;
  bool header = true;
  while (!table.empty()) {
    const auto end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    // A last line without a newline is taken whole; the first line is always skipped as the
    // header.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    if (std::exchange(header, false)) continue;
    // sl, local address, remote address, state, queues, timer, retransmits,
    // uid, timeout, inode.
    const auto fields = words_of(line, 10);
    if (fields.size() < 10 || fields[3] != kListen) continue;
    // The port follows the last colon, for IPv6 addresses as for IPv4.
    const auto colon = fields[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    const auto port = read_hex<std::uint16_t>(fields[1].substr(colon + 1));
    const auto inode = read_decimal<std::uint64_t>(fields[9]);
    // An inode of 0 is left out; of lines with the same inode, the first one's port stays.
    if (port && inode && *inode != 0) sockets.emplace(*inode, *port);
  }
  return sockets;
}

std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view kOpen = "socket:[";
  if (!link.starts_with(kOpen) || !link.ends_with(']')) return std::nullopt;
  // What lies between the brackets must read whole, so "socket:[]" and "socket:[12x]" give none.
  return read_decimal<std::uint64_t>(link.substr(kOpen.size(), link.size() - kOpen.size() - 1));
}

double group_cpu(std::span<const ProcessStat> members, double now, long ticks_per_second,
                 CpuHistory& history) {
  // No history and 100 ticks a second: a start at tick 1000 makes the count start at 10 s.
  std::optional<double> since = history.taken_at;
  if (!since && !members.empty()) {
    const auto oldest = std::ranges::min(members, {}, [](const ProcessStat& p) { return p.key.start_ticks; });
    since = static_cast<double>(oldest.key.start_ticks) / static_cast<double>(ticks_per_second);
  }
  std::uint64_t used = 0;
  std::map<ProcessKey, std::uint64_t> next;
  for (const ProcessStat& member : members) {
    const auto known = history.used_ticks.find(member.key);
    if (known == history.used_ticks.end()) {
      used += member.cpu_ticks;
    } else if (member.cpu_ticks > known->second) {
      used += member.cpu_ticks - known->second;
    }
    next.insert_or_assign(member.key, member.cpu_ticks);
  }
  // Replaced, not merged, and before the early returns: a process missing from this listing is
  // dropped and counts whole if listed again.
  history.used_ticks = std::move(next);
  history.taken_at = now;
  if (!since || ticks_per_second <= 0) return 0;
  const double elapsed = now - *since;
  // Also catches NaN; e.g. 50 ticks over 2 s at 100 ticks a second give 25.
  if (!(elapsed > 0)) return 0;
  const double share = 100.0 * static_cast<double>(used) / static_cast<double>(ticks_per_second) / elapsed;
  return std::isfinite(share) ? share : 0;
}

}  // namespace torvane::ports
