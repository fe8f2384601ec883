// The two closed vocabularies of a run record: a run's status and a
// preflight check's result. Each has one text table, indexed by the enum's
// value; the JSON forms (wire and store) and the store's SQL use these texts
// and no others.
//
// A record holds a `Term` of the vocabulary, not the bare enum: a stored row
// may carry a text outside the table (written by another version, or by
// hand), and such a run must still load, count as neither active nor final,
// refuse every move, and be written back byte for byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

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

static_assert(kRunStatusTexts.size() == static_cast<std::size_t>(RunStatus::kInterrupted) + 1);
static_assert(kCheckResultTexts.size() == static_cast<std::size_t>(CheckResult::kSkipped) + 1);

// Each enum's table, found by argument-dependent lookup.
constexpr std::span<const std::string_view> text_table(RunStatus) { return kRunStatusTexts; }
constexpr std::span<const std::string_view> text_table(CheckResult) { return kCheckResultTexts; }

template <class E>
  requires std::is_enum_v<E>
constexpr std::string_view text(E value) {
  return text_table(value)[static_cast<std::size_t>(value)];
}

// The value whose text is exactly `text`; none for any other text.
template <class E>
  requires std::is_enum_v<E>
constexpr std::optional<E> from_text(std::string_view text) {
  const auto table = text_table(E{});
  const auto found = std::ranges::find(table, text);
  if (found == table.end()) return std::nullopt;
  return static_cast<E>(found - table.begin());
}

constexpr bool is_active(RunStatus status) {
  return static_cast<std::size_t>(status) < kActiveStatusCount;
}

// One of E's values, or a text outside E's table kept exactly as it was
// read. Only reading makes the second kind; the engine always sets a value,
// and an other text equals no value.
template <class E>
class Term {
 public:
  constexpr Term() = default;
  constexpr Term(E value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  static Term from_text(std::string_view text) {
    if (const auto value = models::from_text<E>(text)) return Term(*value);
    Term other;
    other.known_ = false;
    other.other_ = std::string(text);
    return other;
  }

  std::optional<E> value() const {
    if (!known_) return std::nullopt;
    return value_;
  }
  std::string_view text() const { return known_ ? models::text(value_) : std::string_view(other_); }

  friend bool operator==(const Term& a, const Term& b) {
    return a.known_ == b.known_ && (a.known_ ? a.value_ == b.value_ : a.other_ == b.other_);
  }
  friend bool operator==(const Term& term, E value) { return term.known_ && term.value_ == value; }
  // Orders by text, so terms can be kept in ordered sets.
  friend bool operator<(const Term& a, const Term& b) { return a.text() < b.text(); }

 private:
  E value_{};
  bool known_ = true;
  std::string other_;  // the text as read, when !known_
};

using Status = Term<RunStatus>;
using Check = Term<CheckResult>;

template <class E>
std::string_view text(const Term<E>& term) {
  return term.text();
}

// False for a text outside the table.
inline bool is_active(const Status& status) {
  const auto value = status.value();
  return value && is_active(*value);
}

// Streams the text (test messages, logs).
inline std::ostream& operator<<(std::ostream& out, RunStatus status) { return out << text(status); }
inline std::ostream& operator<<(std::ostream& out, CheckResult result) { return out << text(result); }
template <class E>
std::ostream& operator<<(std::ostream& out, const Term<E>& term) {
  return out << term.text();
}

// Tests spell expected values as "running"_status and "pass"_check; an
// unknown text does not compile (a test that needs one uses
// Status::from_text).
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
