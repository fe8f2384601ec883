#include "ports/metrics.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "support/capture.hpp"

namespace torvane::ports {

namespace {

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(text);
  return text;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t position = 0;
  int32_t start = -1;
  while (position < length) {
    int32_t next = position;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(position - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = position;
    }
    position = next;
  }
  if (start >= 0) words.push_back(text.substr(static_cast<size_t>(start)));
  return words;
}

// Lines split at "\n", a "\r" before it dropped.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
  }
}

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
  for_each_line(output, [&](std::string_view line) {
    auto words = split_whitespace(line);
    if (words.size() != 4) return;
    auto group = read_unsigned<std::uint32_t>(words[1]);
    if (!group || *group != pgid) return;
    usage.pids.emplace_back(words[0]);
    usage.cpu += read_cpu(words[2]);
    if (auto kib = read_unsigned<std::uint64_t>(words[3])) {
      constexpr std::uint64_t kMaxKib = std::numeric_limits<std::uint64_t>::max() / 1024;
      usage.memory = saturating_add(usage.memory, *kib > kMaxKib ? std::numeric_limits<std::uint64_t>::max()
                                                                 : *kib * 1024);
    }
  });
  // A sum of finite figures can still overflow to infinity.
  if (!std::isfinite(usage.cpu)) usage.cpu = 0;
  return usage;
}

std::vector<std::uint16_t> read_lsof_ports(std::string_view output) {
  std::vector<std::uint16_t> ports;
  for_each_line(output, [&](std::string_view line) {
    if (!line.starts_with('n')) return;
    auto colon = line.rfind(':');
    if (colon == std::string_view::npos) return;
    if (auto port = read_unsigned<std::uint16_t>(line.substr(colon + 1))) ports.push_back(*port);
  });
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
    usage = read_ps(decode_lossy(listed->output), pgid);
  }
  metrics.cpu = usage.cpu;
  metrics.memory = usage.memory;
  if (auto listed = support::capture("lsof", {"-nP", "-a", "-p", lsof_pid_list(pgid, usage.pids),
                                              "-iTCP", "-sTCP:LISTEN", "-Fn"})) {
    metrics.ports = read_lsof_ports(decode_lossy(listed->output));
  }
  return metrics;
}

}  // namespace torvane::ports
