// The two closed vocabularies of a run record: a run's status and a
// preflight check's result. Each has one text table, indexed by the enum's
// value; the JSON forms (wire and store) and the store's SQL use these texts
// and no others.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace torvane::models {

// The first five are the active statuses, in the order a run passes them;
// the rest are final.
enum class RunStatus : std::uint8_t {
  kQueued,
  kPreflighting,
  kAwaitingConfirmation,
  kStarting,
  kRunning,
  kSuccess,
  kFailed,
  kCancelled,
  kTimedOut,
  kInterrupted,
};

enum class CheckResult : std::uint8_t {
  kPass,
  kWarning,
  kBlocked,
  kSkipped,
};

inline constexpr std::array<std::string_view, 10> kRunStatusTexts = {
    "queued",  "preflighting", "awaiting_confirmation", "starting",  "running",
    "success", "failed",       "cancelled",             "timed_out", "interrupted",
};
inline constexpr std::size_t kActiveStatusCount = 5;

inline constexpr std::array<std::string_view, 4> kCheckResultTexts = {
    "pass", "warning", "blocked", "skipped"};

// The text tables, found by argument-dependent lookup (the JSON record
// visit reads and writes every enum that has one).
constexpr std::span<const std::string_view> text_table(RunStatus) { return kRunStatusTexts; }
constexpr std::span<const std::string_view> text_table(CheckResult) { return kCheckResultTexts; }

template <class E>
constexpr std::string_view text(E value) {
  return text_table(value)[static_cast<std::size_t>(value)];
}

// The value whose text is exactly `text`; none for any other text.
template <class E>
constexpr std::optional<E> from_text(std::string_view text) {
  const auto table = text_table(E{});
  const auto found = std::ranges::find(table, text);
  if (found == table.end()) return std::nullopt;
  return static_cast<E>(found - table.begin());
}

constexpr bool is_active(RunStatus status) {
  return static_cast<std::size_t>(status) < kActiveStatusCount;
}

// Streams the text (test messages, logs).
inline std::ostream& operator<<(std::ostream& out, RunStatus status) { return out << text(status); }
inline std::ostream& operator<<(std::ostream& out, CheckResult result) { return out << text(result); }

// Tests spell expected values as "running"_status and "pass"_check; an
// unknown text does not compile.
namespace literals {
consteval RunStatus operator""_status(const char* text, std::size_t size) {
  const auto value = from_text<RunStatus>({text, size});
  if (!value) throw "not a run status";
  return *value;
}
consteval CheckResult operator""_check(const char* text, std::size_t size) {
  const auto value = from_text<CheckResult>({text, size});
  if (!value) throw "not a check result";
  return *value;
}
}  // namespace literals

}  // namespace torvane::models
